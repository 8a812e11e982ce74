// Writes the data files that the module's resource script embeds (a build-machine tool):
//
//   corvanta_resource_writer bitmap <map> <out.bmp>
//       A 24-bit uncompressed bitmap from a text map: one line per row, top row first,
//       'X' black and '.' white; lines starting with '#' are comments.
//   corvanta_resource_writer iid <interface|events> <out.bin>
//       An interface identifier resource: a 32-bit little-endian length (16), then the GUID in
//       its in-memory layout.
//
// Exit code 0 on success; otherwise a message saying what was wrong.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ground/Identifiers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `size` bytes of the value, lowest first, and drops the rest: 16 with size 4
// becomes 10 00 00 00. Size must not exceed 4, since a shift by 32 or more is undefined for this
// type.
void PutLittleEndian(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ReadMap(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(file, line)) {
    // getline leaves the '\r' of a CRLF ending where the platform does not translate it; removed
    // first, it neither fails the character check nor makes a blank line look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.find_first_not_of("X.") != std::string::npos) {
      // The number counts pixel rows, not file lines: after two comment lines, a fault in the
      // file's fifth line is reported as row 3.
      throw std::runtime_error(path + ": row " + std::to_string(rows.size() + 1) +
                               " holds a character other than 'X' and '.'");
    }
    if (!rows.empty() && line.size() != rows[0].size()) {
      throw std::runtime_error(path + ": row " + std::to_string(rows.size() + 1) +
                               " differs in width from the first");
    }
    rows.push_back(line);
  }
  if (rows.empty()) throw std::runtime_error(path + ": no rows");
  return rows;
}

// Relies on ReadMap's guarantees: at least one row, all of equal width. The first row's length
// therefore serves for the whole image.
Bytes Bitmap(const std::vector<std::string>& rows) {
  const auto width = static_cast<std::uint32_t>(rows[0].size());
  const auto height = static_cast<std::uint32_t>(rows.size());
  // Each BMP row is padded to a multiple of 4 bytes. Width 5 needs 15 bytes and gets a stride of
  // 16; width 4 needs 12 and stays at 12.
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixelBytes = stride * height;
  constexpr std::uint32_t kHeaders = 14 + 40;

  Bytes out;
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  // The whole file's size: a 5x2 map gives 54 + 32 = 86.
  PutLittleEndian(out, kHeaders + pixelBytes, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, kHeaders, 4);
  // BITMAPINFOHEADER: bottom-up rows, 24 bits, BI_RGB
  PutLittleEndian(out, 40, 4);
  PutLittleEndian(out, width, 4);
  // A positive height declares bottom-up storage, so it must stay in step with the reversed loop
  // below, or the picture turns upside down.
  PutLittleEndian(out, height, 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, 24, 2);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, pixelBytes, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, 0, 4);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (char pixel : *row) {
      // All three channels are equal, so the format's blue-green-red order does not matter here.
      const std::uint8_t value = pixel == 'X' ? 0x00 : 0xFF;
      out.insert(out.end(), {value, value, value});
    }
    out.resize(out.size() + (stride - width * 3), 0);
  }
  return out;
}

// The first three GUID fields are integers and go out little-endian; data4 is copied in its own
// order.
Bytes IidResource(const corvanta::Guid& id) {
  Bytes out;
  PutLittleEndian(out, 16, 4);
  PutLittleEndian(out, id.data1, 4);
  PutLittleEndian(out, id.data2, 2);
  PutLittleEndian(out, id.data3, 2);
  out.insert(out.end(), std::begin(id.data4), std::end(id.data4));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "bitmap") {
      // The map is read and converted before WriteFile truncates the output, so a faulty map
      // leaves an existing bitmap untouched.
      WriteFile(args[2], Bitmap(ReadMap(args[1])));
    } else if (args.size() == 3 && args[0] == "iid" && args[1] == "interface") {
      WriteFile(args[2], IidResource(corvanta::kIidCorvantaCtrl));
    } else if (args.size() == 3 && args[0] == "iid" && args[1] == "events") {
      WriteFile(args[2], IidResource(corvanta::kIidCorvantaCtrlEvents));
    } else {
      std::cerr << "usage: corvanta_resource_writer bitmap <map> <out.bmp>\n"
                   "       corvanta_resource_writer iid <interface|events> <out.bin>\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "corvanta_resource_writer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
