// The module's type library as a client reads it.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <gtest/gtest.h>

TEST(TypeLib, Loads) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLibEx(_wgetenv(L"CORVANTA_MODULE"), REGKIND_NONE, &lib), S_OK);
  lib->Release();
}
