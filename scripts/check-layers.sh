#!/usr/bin/env bash
# Checks the includes of src/ and tests/ against the layering of the subsystems:
#   core <- platform <- {sessions, bridge, usage} <- {cli, app/model} <- app/views <- app/shell
# platform/{qt,x11,xdg} serve only app/shell (and their own tests), and no Qt header appears
# outside platform/qt, platform/x11, app/views and app/shell. A test may include what its
# subsystem may, plus tests/support; tests/support itself stays on the engine (no app, no Qt).
# Prints each violation as file:line and exits 1 if there is any.
#   scripts/check-layers.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Every source and header, so an include can be resolved the way the compiler does: beside the
# including file, then tests/ (test suites only), then src/.
mapfile -t files < <(find src tests -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)

LC_ALL=C awk '
BEGIN {
  allowed["core"] = "core"
  allowed["platform"] = "core platform"
  allowed["platform/qt"] = "core platform platform/qt"
  allowed["platform/x11"] = "core platform platform/x11"
  allowed["platform/xdg"] = "core platform platform/xdg"
  allowed["sessions"] = "core platform sessions"
  allowed["bridge"] = "core platform bridge"
  allowed["usage"] = "core platform usage"
  engine = "core platform sessions bridge usage"
  allowed["cli"] = engine " cli"
  allowed["app/model"] = engine " app/model"
  allowed["app/views"] = engine " app/model app/views"
  allowed["app/shell"] = engine " app/model app/views app/shell platform/qt platform/x11 platform/xdg"
  # The process entry picks a mode: the command-line modes or the app.
  allowed["main"] = engine " cli app/shell"
  allowed["support"] = engine " support"
  qt["platform/qt"] = qt["platform/x11"] = qt["app/views"] = qt["app/shell"] = 1
  bad = 0
}
# First file: the list of existing files.
NR == FNR { exists[$0] = 1; next }

# The subsystem a path (relative to the repository) belongs to; "" when it is none.
function layer(path,    rel, n, part) {
  if (path == "src/main.cpp") return "main"
  if (path ~ /^tests\/support\//) return "support"
  if (path ~ /^(src|tests)\//) rel = substr(path, index(path, "/") + 1)
  else rel = path
  n = split(rel, part, "/")
  if (n < 2) return ""
  if (part[1] == "platform" && n >= 3 && (part[2] == "qt" || part[2] == "x11" || part[2] == "xdg"))
    return "platform/" part[2]
  if (part[1] == "app") return (n >= 3) ? "app/" part[2] : ""
  if (part[1] in allowed) return part[1]
  return ""
}

# Removes "." and "dir/.." steps.
function normal(path,    n, part, out, i, k, stack) {
  n = split(path, part, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (part[i] == "." || part[i] == "") continue
    if (part[i] == ".." && k > 0 && stack[k] != "..") { k--; continue }
    stack[++k] = part[i]
  }
  out = ""
  for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") stack[i]
  return out
}

function resolve(file, inc,    dir, p) {
  dir = file
  sub(/\/[^\/]*$/, "", dir)
  p = normal(dir "/" inc)
  if (p in exists) return p
  if (file ~ /^tests\// && (("tests/" inc) in exists)) return "tests/" inc
  if (("src/" inc) in exists) return "src/" inc
  return ""
}

function report(msg) { printf "%s:%d: %s\n", FILENAME, FNR, msg; bad = 1 }

FNR == 1 {
  own = layer(FILENAME)
  may = allowed[own]
  if (FILENAME ~ /^tests\// && own != "support") may = may " support"
  if (own == "") report("file outside every subsystem folder")
}

/^[ \t]*#[ \t]*include[ \t]*"/ {
  inc = $0
  sub(/^[^"]*"/, "", inc)
  sub(/".*$/, "", inc)
  target = resolve(FILENAME, inc)
  if (target == "") { report("\"" inc "\" not found"); next }
  to = layer(target)
  if (own == "" || to == "") next
  if (index(" " may " ", " " to " ") == 0)
    report(own " may not include " to " (\"" inc "\")")
  next
}

/^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*(\.h)?|Qt[A-Za-z0-9_]*\/[^>]*)>/ {
  if (!(own in qt)) {
    inc = $0
    sub(/^[^<]*/, "", inc)
    sub(/>.*$/, ">", inc)
    report("Qt header " inc " outside platform/qt, platform/x11, app/views, app/shell")
  }
}

END { exit bad }
' <(printf '%s\n' "${files[@]}") "${files[@]}"
