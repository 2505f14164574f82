#!/usr/bin/env python3
"""Fails when two source files of one batched target share a file-local name.

The test configuration compiles each library (src/X) and test program (tests/X)
in batches (cmake/kv.cmake): a name of one file's unnamed namespace, a static
function or variable, or a constant at namespace scope meets every other file
of its batch there, and so does a name that a header of the target declares or
a file takes in with `using`. Which files share a batch depends on their places
in the sorted list, so a new file can bring any two together; this check looks
at every pair of the target at once. It reads the sources as text (comments,
literals and bodies skipped), which is enough for the style of this tree.

Usage: unity_names.py [source folder] [--file FILE]  (--file: one file's names)
"""
import os
import re
import sys
from collections import defaultdict

ROOT = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else \
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


LEXEME = re.compile(r'//[^\n]*|/\*.*?\*/|(?<![\w])(?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![\w])\'(?:\\.|[^\'\\\n])*\'',
                    re.S)


def strip(text):
    """Blanks comments, string and character literals; keeps the lines."""
    def blank(m):
        t = m.group(0)
        kept = "\n" * t.count("\n")
        return kept if t[0] == "/" else t[0] + t[0] + kept if t[0] in "\"'" else '""' + kept
    return LEXEME.sub(blank, text)


SPECIAL = re.compile(r"[(){};]")
# Bracketed parts of a declaration (initialisers, arguments), innermost first.
TOP_LEVEL = re.compile(r"\([^()]*\)|\{[^{}]*\}|<[^<>]*>")
BRACES = re.compile(r"[{}]")

KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof", "noexcept", "static_assert",
            "operator", "const", "constexpr", "static", "inline", "template", "typename", "unsigned", "signed", "int",
            "char", "bool", "void", "long", "short", "float", "double", "auto", "struct", "class", "enum", "union",
            "extern", "volatile", "mutable", "thread_local", "explicit", "friend", "virtual", "using", "namespace"}


def declared_name(decl):
    """The name a declaration at namespace scope defines, or None."""
    d = re.sub(r"\s+", " ", decl).strip()
    d = re.sub(r"^(\[\[[^\]]*\]\] ?)+", "", d)
    while d.startswith("template"):
        depth, k = 0, d.find("<")
        if k < 0:
            return None
        for k in range(k, len(d)):
            depth += d[k] == "<"
            depth -= d[k] == ">"
            if depth == 0:
                break
        d = d[k + 1:].strip()
    m = re.match(r"^(?:static |inline |constexpr |const )*using (\w+) ?=", d)
    if m:
        return ("type", m.group(1))
    if d.startswith("using ") or d.startswith("static_assert") or d.startswith("namespace ") or d.startswith("extern "):
        return None
    m = re.match(r"^(?:static |inline |constexpr |const )*(?:struct|class|union|enum(?: class| struct)?) (?:\[\[[^\]]*\]\] )?(\w+)"
                 r" ?(?:final ?)?(?::(?!:)[^;]*)?$", d)
    if m:
        return ("type", m.group(1))
    m = re.match(r"^typedef .*?(\w+)$", d)
    if m:
        return ("type", m.group(1))
    # Variable: a '=' or '{' or '[' before any '(' at depth 0; function: the name before the first '('.
    depth, cut = 0, None
    for k, ch in enumerate(d):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth <= 0 and ch in "=([{":
            cut = k
            break
    head = d if cut is None else d[:cut]
    kind = "func" if cut is not None and d[cut] == "(" else "var"
    head = head.strip()
    if kind == "func" and re.search(r"operator ?\S*$", head):
        return None
    m = re.search(r"(\w+)$", head)
    if not m or m.group(1) in KEYWORDS:
        return None
    # A variable's declaration is at least a type and a name.
    if kind == "var" and not re.search(r"\w[\w:>*& ]* [*&]*\w+$", head) and not re.search(r"[*&>]\w+$", head):
        return None
    if kind == "func" and "::" in head.split()[-1]:
        # A member's definition (Class::Name) names nothing at namespace scope.
        owner = head.split()[-1].split("::")[-2]
        return ("extern", m.group(1)) if owner[:1].islower() else None
    return (kind, m.group(1))


SCOPES = {}
USING = {}
INCLUDES = {}


HEADER = [False]
HEADER_NAMES = {}


def file_locals(path):
    """(namespace, name, kind) of the file's file-local definitions."""
    with open(path, encoding="latin-1") as f:
        raw = f.read()
    text = strip(raw)
    # The namespaces the file's code works in: those it opens, those its definitions
    # name (bool base::Name(...)) and those it takes in whole (using namespace).
    scopes = set(m.group(1) for m in re.finditer(r"^(?:inline )?namespace ([\w:]+) *\{", text, re.M))
    scopes |= set(m.group(1) for m in re.finditer(r"^[\w:<>,*& ]*?\b([a-z]\w*(?:::[a-z]\w*)*)::[A-Za-z_]\w*\s*\(", text, re.M))
    USING[path] = set(m.group(1) for m in re.finditer(r"^using namespace ([\w:]+);", text, re.M))
    scopes |= USING[path]
    SCOPES[path] = scopes
    # A name taken in by a using-declaration at file scope is seen by the whole batch.
    taken_names = []
    for m in re.finditer(r"^using ([\w:]+)::(\w+);", text, re.M):
        taken_names.append(m.group(2))
    INCLUDES[path] = set(re.findall(r'^#\s*include\s+"([^"]+)"', raw, re.M))
    result = []
    macros = set()
    lines = []
    # A macro's continued lines belong to its '#' line.
    text = re.sub(r"\\\n", lambda m: " \x00", text)
    for line in text.split("\n"):
        s = line.strip()
        m = re.match(r"#\s*define\s+(\w+)", s)
        if m:
            macros.add(m.group(1))
        m = re.match(r"#\s*undef\s+(\w+)", s)
        if m:
            macros.discard(m.group(1))
        kept = "" if s.startswith("#") else line
        lines.append("\n" * line.count("\x00") + kept.replace("\x00", " "))
    for mname in macros:
        result.append(("", mname, "macro"))
    for tname in taken_names:
        result.append(("", tname, "using"))
    text = "\n".join(lines)
    stack = []  # entries: ("ns", name) / ("anon",) / ("extern",)
    start = 0
    i, n = 0, len(text)
    paren = 0
    while True:
        found = SPECIAL.search(text, i)
        if not found:
            break
        i = found.start()
        c = text[i]
        if c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        elif paren == 0 and c in "{;}":
            decl = text[start:i]
            in_ns = all(e[0] in ("ns", "anon") for e in stack)
            anon = any(e[0] == "anon" for e in stack)
            nspath = "::".join(e[1] for e in stack if e[0] == "ns")
            if c == "{":
                d = re.sub(r"\s+", " ", decl).strip()
                m = re.match(r"^(?:inline )?namespace( [\w:]+)?$", d)
                if in_ns and m:
                    if m.group(1):
                        stack.append(("ns", m.group(1).strip()))
                    else:
                        stack.append(("anon",))
                    start = i + 1
                    i += 1
                    continue
                if in_ns and re.match(r'^extern ""$', d):
                    # A block of C linkage: its names are no file's own.
                    stack.append(("extern",))
                    start = i + 1
                    i += 1
                    continue
                if in_ns and d:
                    nm = declared_name(d)
                    if nm:
                        record(result, d, nm, anon, nspath, True)
                # Skip to the matching brace.
                depth, j = 1, i + 1
                while depth:
                    brace = BRACES.search(text, j)
                    if not brace:
                        j = n
                        break
                    depth += 1 if brace.group() == "{" else -1
                    j = brace.end()
                if in_ns and re.match(r"^(?:typedef )?enum(?! class| struct)\b", d):
                    # The enumerators of a plain enum are names of the enclosing namespace.
                    for e in re.findall(r"(?:^|,)\s*([A-Za-z_]\w*)", text[i + 1:j - 1]):
                        record(result, "int " + e, ("var", e), anon, nspath, False, enumerator=True)
                if in_ns and d and not re.search(r"(\)|const|noexcept|override|final|->.*)$", d) and not re.match(
                        r"^(?:template ?<.*> ?)?(?:static |inline |constexpr |const )*(?:struct|class|union|enum)", d):
                    # An initialiser in braces: the declaration goes on to its ';'.
                    i = j
                    continue
                start = j
                i = j
                continue
            if c == "}":
                if stack:
                    stack.pop()
                start = i + 1
                i += 1
                continue
            if in_ns:
                d = re.sub(r"\s+", " ", decl).strip()
                if d:
                    nm = declared_name(d)
                    if nm:
                        record(result, d, nm, anon, nspath, False)
                    if nm and nm[0] == "var":
                        # Further declarators of the same declaration (int a = 1, b = 2;).
                        for e in re.findall(r",\s*([A-Za-z_]\w*)\s*(?==|\{|\[|$)", TOP_LEVEL.sub("", d)):
                            record(result, d, ("var", e), anon, nspath, False)
            start = i + 1
        i += 1
    return result


def record(result, d, nm, anon, nspath, body, enumerator=False):
    kind, name = nm
    words = d.split(" ")
    if enumerator:
        result.append((nspath, name, "extern" if HEADER[0] else "var"))
        return
    m = re.match(r"^using \w+ ?= ?(.*)$", d)
    if m:
        # An alias may be declared again for the same type: the same alias in two files is no clash.
        result.append((nspath, name, "alias " + m.group(1).replace(" ", "")))
        return
    if HEADER[0]:
        # A header's names at namespace scope: every file of the target may see them.
        if not anon and (body or kind != "type" or words[0] == "using") and len(re.sub(r"\(.*", "", d).split()) >= 2 \
                or kind == "type" and body:
            result.append((nspath, name, "extern"))
        return
    if kind in ("func", "extern") and len(re.sub(r"\(.*", "", d).split()) < 2:
        return  # a macro's use (TEST, ...), no definition
    if kind == "extern":
        if body:
            result.append((nspath, name, "extern"))
        return
    if kind == "type" and not body and not words[0] == "using" and not d.startswith("typedef"):
        return  # a declaration ahead
    if anon:
        result.append((nspath, name, kind))
        return
    if kind == "type":
        # A class defined in a source file outside an unnamed namespace is the file's own all the same.
        if body:
            result.append((nspath, name, "class"))
        return
    if kind == "func" and body and words[0] != "static":
        result.append((nspath, name, "extern"))
        return
    if words[0] == "static" or (kind == "var" and ("constexpr" in words[:3] or "const" in words[:3])
                                and "inline" not in words[:3] and "extern" not in words[:3]):
        result.append((nspath, name, kind))


def targets():
    groups = defaultdict(list)
    headers = defaultdict(list)
    for top, prefix in (("src", "kv_"), ("tests", "test_")):
        base = os.path.join(ROOT, top)
        for sub in sorted(os.listdir(base)):
            folder = os.path.join(base, sub)
            if not os.path.isdir(folder) or sub in ("support", "helpers", "layers", "peers", "typing"):
                continue
            for dirpath, _, files in os.walk(folder):
                for f in files:
                    if f.endswith(".cpp"):
                        groups[prefix + sub].append(os.path.relpath(os.path.join(dirpath, f), ROOT))
                    elif f.endswith(".h"):
                        headers[prefix + sub].append(os.path.relpath(os.path.join(dirpath, f), ROOT))
    # The headers of the libraries a target links are seen by its files too.
    below = {"platform": [], "ui": ["platform"], "base": ["ui", "platform"], "images": ["ui", "platform"],
             "storage": ["base", "ui", "platform"], "tables": ["storage", "base", "ui", "platform"],
             "serverclient": ["tables", "storage", "base", "ui", "platform"], "readers": ["base", "ui", "platform"]}
    below["dialogs"] = ["images", "serverclient"] + below["serverclient"]
    below["starter"] = ["dialogs"] + below["dialogs"]
    below["printing"] = ["dialogs"] + below["dialogs"]
    for target in list(groups):
        lib = target.split("_", 1)[1]
        own = [] if target.startswith("kv_") else [lib]
        for low in own + below.get(lib, []):
            headers[target] += headers.get("kv_" + low, [])
    # The shared test helpers are seen by every test program.
    support = [os.path.relpath(os.path.join(ROOT, "tests", "support", f), ROOT)
               for f in sorted(os.listdir(os.path.join(ROOT, "tests", "support"))) if f.endswith(".h")]
    for target in groups:
        if target.startswith("test_"):
            headers[target] += support
    return groups, headers


def main():
    clashes = 0
    groups, headers = targets()
    for target, files in sorted(groups.items()):
        names = defaultdict(list)
        HEADER[0] = True
        for h in sorted(set(headers[target])):
            if h not in HEADER_NAMES:
                HEADER_NAMES[h] = file_locals(os.path.join(ROOT, h))
            for ns, name, kind in HEADER_NAMES[h]:
                names[name].append((h, kind, ns))
        HEADER[0] = False
        for f in sorted(files):
            seen = set()
            for ns, name, kind in file_locals(os.path.join(ROOT, f)):
                key = (ns, name)
                if key in seen:
                    continue
                seen.add(key)
                names[name].append((f, kind, ns))
        # A namespace that a file takes in whole (using namespace at file scope)
        # shows its names in the global namespace of the whole batch.
        taken = set()
        for f in files:
            taken |= USING.get(os.path.join(ROOT, f), set())
        for name in names:
            names[name] += [(f, k, "") for f, k, n in names[name] if n and n in taken]
        # The test framework's printer hook carries its name by contract; its
        # overloads take each file's own type.
        names.pop("PrintTo", None)
        for name, where in sorted(names.items()):
            def hides(a, b):
                # b's name hides a's (or clashes with it) where a's file works in b's namespace.
                if a[2] == b[2]:
                    return True
                inner = b[2] if not a[2] else (b[2] if b[2].startswith(a[2] + "::") else None)
                return bool(inner) and any(s == inner or s.startswith(inner + "::")
                                           for s in SCOPES[os.path.join(ROOT, a[0])])
            def own_header(a, b):
                # A name of a header the file includes itself clashes without batches too.
                for x, y in ((a, b), (b, a)):
                    if y[0].endswith(".h") and x[0].endswith(".cpp"):
                        if os.path.relpath(os.path.join(ROOT, y[0]), os.path.join(ROOT, y[0].split("/")[0])) in \
                                INCLUDES[os.path.join(ROOT, x[0])]:
                            return True
                return False
            def same_alias(a, b):
                # An alias beside another of the same type, or beside a using-declaration
                # (a shared header's alias of the same name).
                kinds = {a[1].split(" ")[0], b[1].split(" ")[0]}
                return (a[1] == b[1] and a[1].startswith("alias ")) or kinds == {"alias", "using"}
            def both_headers(a, b):
                # Two headers' names are the interfaces' business, not a file's own.
                return a[0].endswith(".h") and b[0].endswith(".h")
            if any(a[0] != b[0] and not (a[1] in ("extern", "using") and b[1] in ("extern", "using")) and hides(a, b)
                   and not both_headers(a, b) and not own_header(a, b)
                   and not same_alias(a, b)
                   for a in where for b in where):
                clashes += 1
                print(f"{target}: {name} in {len(where)} files: " +
                      ", ".join(f"{f} ({k}{' ' + n if n else ''})" for f, k, n in where))
    if clashes:
        print(f"{clashes} file-local names shared within a target: name them apart, or make one helper of them",
              file=sys.stderr)
    return 1 if clashes else 0


if __name__ == "__main__":
    if "--file" in sys.argv:
        for e in file_locals(sys.argv[sys.argv.index("--file") + 1]):
            print(e)
        sys.exit(0)
    sys.exit(main())
