# The folder a package installs one of its directories into, in one installation context, as
# Windows Installer resolves it: the sequences' actions before CostFinalize that set a property
# (custom action type 51) run in order where their conditions hold, then CostFinalize resolves the
# directories. With a UI phase, the UI sequence runs first and its public properties (names
# without lowercase letters) reach the execute sequence, as the client hands them to the server.
#   awk -F'\t' -v directory=<Directory> -v ui='<K=V;...>' -v exec='<K=V;...>' -f module-folder.awk \
#       Property CustomAction Directory InstallUISequence InstallExecuteSequence
# (tables as msiinfo exports them, without their header lines). ui empty: no UI phase (a quiet
# installation); "K=" leaves K empty. Prints the folder, or "ERROR: ..." and exits 2 for a
# condition it cannot evaluate.

FILENAME ~ /Property$/ { defaults[$1] = $2; next }
FILENAME ~ /CustomAction$/ { type[$1] = $2; source[$1] = $3; target[$1] = $4; next }
FILENAME ~ /Directory$/ { parent[$1] = $2; default_dir[$1] = $3; next }
FILENAME ~ /InstallUISequence$/ { add_row("ui", $1, $2, $3); next }
FILENAME ~ /InstallExecuteSequence$/ { add_row("exec", $1, $2, $3); next }

function add_row(sequence, action, condition, number) {
  n = ++rows[sequence]
  row_action[sequence, n] = action
  row_condition[sequence, n] = condition
  row_number[sequence, n] = number + 0
}

function fail(message) {
  print "ERROR: " message
  failed = 1
  exit 2
}

# Sets the properties of a "K=V;K=V" list.
function apply(list, props,    items, n, i, at) {
  n = split(list, items, ";")
  for (i = 1; i <= n; i++) {
    if (items[i] == "") continue
    at = index(items[i], "=")
    if (at == 0) fail("no '=' in " items[i])
    props[substr(items[i], 1, at - 1)] = substr(items[i], at + 1)
  }
}

# [Property] references replaced by their values.
function format(text, props,    out, name) {
  out = ""
  while (match(text, /\[[A-Za-z_][A-Za-z0-9_.]*\]/)) {
    name = substr(text, RSTART + 1, RLENGTH - 2)
    out = out substr(text, 1, RSTART - 1) props[name]
    text = substr(text, RSTART + RLENGTH)
  }
  return out text
}

# --- Conditions: NOT, AND, OR, parentheses, properties, "strings", integers and the comparison
# operators (= <> < > <= >= >< << >>, each also with ~ for a comparison without case).
function tokenize(text,    c, start) {
  ntok = 0
  pos = 1
  while (text != "") {
    c = substr(text, 1, 1)
    if (c ~ /[ \t]/) { text = substr(text, 2); continue }
    if (c == "\"") {
      start = index(substr(text, 2), "\"")
      if (start == 0) fail("an unterminated string in a condition")
      tok[++ntok] = substr(text, 1, start + 1)
      text = substr(text, start + 2)
    } else if (match(text, /^[A-Za-z_][A-Za-z0-9_.]*/) || match(text, /^-?[0-9]+/) ||
               match(text, /^~?(<>|<=|>=|><|<<|>>|=|<|>)/) || match(text, /^[()]/)) {
      tok[++ntok] = substr(text, 1, RLENGTH)
      text = substr(text, RLENGTH + 1)
    } else {
      fail("condition syntax this test does not know, at: " text)
    }
  }
}

function peek() { return pos <= ntok ? tok[pos] : "" }
function next_token() { return tok[pos++] }
function keyword(t) { return toupper(t) }

function parse_or(props,    value, right) {
  value = parse_and(props)
  while (keyword(peek()) == "OR") { next_token(); right = parse_and(props); value = value || right }
  return value
}

function parse_and(props,    value, right) {
  value = parse_not(props)
  while (keyword(peek()) == "AND") { next_token(); right = parse_not(props); value = value && right }
  return value
}

function parse_not(props) {
  if (keyword(peek()) == "NOT") { next_token(); return !parse_not(props) }
  return parse_comparison(props)
}

# An operand's value: a string's text, an integer, or a property's value.
function operand(t, props) {
  if (t ~ /^"/) return substr(t, 2, length(t) - 2)
  if (t ~ /^-?[0-9]+$/) return t
  if (t ~ /^[A-Za-z_]/ && keyword(t) !~ /^(NOT|AND|OR|XOR|EQV|IMP)$/) return props[t]
  fail("no operand at " t)
}

function parse_comparison(props,    t, left, op, right, number) {
  t = next_token()
  if (t == "(") {
    left = parse_or(props)
    if (next_token() != ")") fail("a missing ')'")
    return left
  }
  left = operand(t, props)
  if (peek() !~ /^~?(<>|<=|>=|><|<<|>>|=|<|>)$/) return left != "" && left != "0"
  op = next_token()
  right = operand(next_token(), props)
  if (op ~ /^~/) { left = tolower(left); right = tolower(right); op = substr(op, 2) }
  number = left ~ /^-?[0-9]+$/ && right ~ /^-?[0-9]+$/
  if (number) { left += 0; right += 0 }
  if (op == "=") return left == right
  if (op == "<>") return left != right
  if (op == "<") return left < right
  if (op == ">") return left > right
  if (op == "<=") return left <= right
  if (op == ">=") return left >= right
  if (op == "><") return index(left, right) > 0
  if (op == "<<") return substr(left, 1, length(right)) == right
  if (op == ">>") return right == "" || substr(left, length(left) - length(right) + 1) == right
}

function holds(condition, props,    value) {
  if (condition == "") return 1
  tokenize(condition)
  value = parse_or(props)
  if (pos <= ntok) fail("condition '" condition "' goes on after its end: " peek())
  return value
}

# --- Directories.
function resolve(d, props,    name, base) {
  if (props[d] != "") return props[d] ~ /\\$/ ? props[d] : props[d] "\\"
  if (!(d in default_dir)) fail("no Directory row " d)
  name = default_dir[d]
  sub(/:.*$/, "", name)
  sub(/^.*\|/, "", name)
  base = parent[d] == "" || parent[d] == d ? "C:\\" : resolve(parent[d], props)
  return name == "." || name == "SourceDir" ? base : base name "\\"
}

# One sequence up to CostFinalize, then CostFinalize's directories.
function run(sequence, props,    n, i, j, order, cost, a, d) {
  n = rows[sequence]
  cost = -1
  for (i = 1; i <= n; i++) {
    order[i] = i
    if (row_action[sequence, i] == "CostFinalize") cost = row_number[sequence, i]
  }
  if (cost < 0) fail(sequence " has no CostFinalize")
  for (i = 2; i <= n; i++) {
    for (j = i; j > 1 && row_number[sequence, order[j - 1]] > row_number[sequence, order[j]]; j--) {
      a = order[j]; order[j] = order[j - 1]; order[j - 1] = a
    }
  }
  for (i = 1; i <= n; i++) {
    a = row_action[sequence, order[i]]
    if (row_number[sequence, order[i]] >= cost) break
    if (!(a in type) || type[a] % 64 != 51) continue
    if (holds(row_condition[sequence, order[i]], props)) props[source[a]] = format(target[a], props)
  }
  for (d in default_dir) resolved[d] = resolve(d, props)
  for (d in resolved) props[d] = resolved[d]
}

END {
  if (failed) exit 2
  for (k in defaults) exec_props[k] = defaults[k]
  if (ui != "") {
    for (k in defaults) ui_props[k] = defaults[k]
    apply(ui, ui_props)
    run("ui", ui_props)
    if (failed) exit 2
    for (k in ui_props) if (k !~ /[a-z]/) exec_props[k] = ui_props[k]
  }
  apply(exec, exec_props)
  run("exec", exec_props)
  if (failed) exit 2
  print exec_props[directory]
}
