#!/usr/bin/env python3
"""Lists the places in production code that test a function-pointer slot of a table for null.

A table is a struct or class with at least two function-pointer data members (declared as
`R (*Name)(...)` or through an alias of a function-pointer type). A null test is a slot read in
a condition: `if (t.Slot)`, `if (!t.Slot)`, `t.Slot ? a : b`, `t.Slot == nullptr`,
`&& t.Slot`, through `->` and accessor chains alike, and a local copy of a slot tested a few
lines below (`auto fn = t.Slot; if (fn)`).

Usage: scripts/count-slot-null-tests.py [--list] [--tables] [--exclude-dir DIR ...]
Prints the count per table and the total; --list adds every place as file:line.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCTION = ("ZeDodSource", "platform", "engine", "app")


def strip_code(text):
    """Blanks out comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find("(", i + 2)
            delim = text[i + 2:k]
            j = text.find(")" + delim + '"', k)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "".join(ch if ch == "\n" else " " for ch in text[i + 2:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def production_files():
    files = subprocess.run(["git", "ls-files", "--", *PRODUCTION], cwd=ROOT, capture_output=True,
                           text=True, check=True).stdout.split()
    return [f for f in files if f.endswith((".h", ".hpp", ".cpp", ".cc", ".inc"))]


STRUCT_RE = re.compile(r"\b(struct|class)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{]*)?\{")
POINTER_MEMBER_RE = re.compile(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(")
ALIAS_RE = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=\s*[^;]*?\(\s*\*\s*\)\s*\(")
TYPEDEF_RE = re.compile(r"\btypedef\s+[^;]*?\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(")


def matching_brace(code, open_index):
    depth = 0
    for k in range(open_index, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(code)


def top_level_spans(code, start, end):
    """The parts of code[start:end] at brace depth 0 and paren depth 0, as (offset, text)."""
    spans = []
    brace = paren = 0
    run_start = None
    for k in range(start, end):
        c = code[k]
        at_top = brace == 0 and paren == 0
        if c == "{":
            brace += 1
        elif c == "}":
            brace -= 1
        elif c == "(" and brace == 0:
            paren += 1
        elif c == ")" and brace == 0:
            paren -= 1
        now_top = brace == 0 and paren == 0
        if at_top and run_start is None:
            run_start = k
        if at_top and not now_top:
            spans.append((run_start, code[run_start:k + 1]))
            run_start = None
    if run_start is not None:
        spans.append((run_start, code[run_start:end]))
    return spans


def find_tables(codes):
    aliases = set()
    for code in codes.values():
        aliases.update(ALIAS_RE.findall(code))
        aliases.update(TYPEDEF_RE.findall(code))
    alias_member_re = re.compile(r"(?:^|[;{}\s])(?:const\s+)?(" + "|".join(sorted(aliases)) +
                                 r")\s+([A-Za-z_]\w*)\s*(?:=[^;]*)?;") if aliases else None
    tables = {}  # name -> (file, line, [slots])
    for path, code in codes.items():
        for m in STRUCT_RE.finditer(code):
            body_start = m.end()
            body_end = matching_brace(code, m.end() - 1)
            slots = []
            # A member `R (*Name)(` has its `(*Name)` at the body's top level: the `(` opens at
            # depth 0. Parameters that are function pointers sit one paren deeper.
            brace = paren = 0
            k = body_start
            while k < body_end:
                c = code[k]
                if c == "{":
                    brace += 1
                elif c == "}":
                    brace -= 1
                elif c == ")":
                    paren -= 1
                elif c == "(":
                    if brace == 0 and paren == 0:
                        pm = POINTER_MEMBER_RE.match(code, k)
                        if pm:
                            # A member function returning a function pointer has `(*Name)(` too,
                            # but is followed by its own parameter list in a second paren: skip those.
                            head = code[code.rfind(";", body_start, k) + 1:k]
                            if "using" not in head and "typedef" not in head and "operator" not in head:
                                slots.append(pm.group(1))
                    paren += 1
                k += 1
            if alias_member_re:
                for _, span in top_level_spans(code, body_start, body_end):
                    for am in alias_member_re.finditer(span):
                        slots.append(am.group(2))
            if len(slots) >= 2:
                line = code.count("\n", 0, m.start()) + 1
                name = m.group(2)
                if name in tables:
                    name = f"{name} ({path})"
                after = re.match(r"\}\s*([A-Za-z_]\w*)\s*[;=\[{]", code[body_end:body_end + 80])
                tables[name] = (path, line, slots, after.group(1) if after else None)
    return tables


RECEIVER_RE = re.compile(
    r"(?:[A-Za-z_][\w:]*(?:<[\w:<>, *&]*>)?\s*(?:\([^()]*\)|\[[^\]]*\])*\s*(?:\.|->)\s*)*"
    r"[A-Za-z_][\w:]*(?:\([^()]*\)|\[[^\]]*\])*\s*$")


def classify(prefix, suffix):
    """True when the slot read between prefix and suffix is a null test."""
    p = prefix.rstrip()
    s = suffix.lstrip()
    if re.match(r"(==|!=)\s*(nullptr|NULL|0)\b", s) or re.search(r"\b(nullptr|NULL)\s*(==|!=)$", p):
        return True
    if re.match(r"(==|!=|<|>)", s) or re.search(r"(==|!=|<|>|[^=!<>]=)$", p):
        return False  # compared with something else, or stored
    if p.endswith("!"):
        return True
    if s.startswith("?") or s.startswith("&&") or s.startswith("||"):
        return True
    if re.search(r"(&&|\|\||\b(if|while)\s*\()$", p) and re.match(r"(\)|;|\?|&&|\|\|)", s):
        return True
    if re.search(r"static_cast<bool>\($", p):
        return True
    return False


def find_instances(codes, tables):
    """Names through which each table is reached: variables, members, parameters, accessors."""
    instances = collections.defaultdict(set)
    type_names = {name.split(" ")[0]: name for name in tables}
    type_re = re.compile(r"\b(" + "|".join(sorted(type_names)) + r")\b\s*(?:const\s*)?([&*]?)\s*(?:const\s*)?([A-Za-z_]\w*)\s*(\(?)")
    for name, (_, _, _, declared) in tables.items():
        if declared:
            instances[declared].add(name)
    for code in codes.values():
        for m in type_re.finditer(code):
            table = type_names[m.group(1)]
            name = m.group(3)
            if name in ("const", "operator", "final"):
                continue
            instances[name + ("()" if m.group(4) else "")].add(table)
    # `auto& host = GetInputHost();` and the like, twice so chains of two resolve.
    alias_re = re.compile(r"\bauto\s*[&*]?\s*(?:const\s*)?([A-Za-z_]\w*)\s*=\s*&?\s*([\w:.>()\[\]-]+?)\s*;")
    for _ in range(2):
        for code in codes.values():
            for m in alias_re.finditer(code):
                source = last_component(m.group(2))
                if source in instances:
                    instances[m.group(1)] |= instances[source]
    return instances


def local_table(before, name, type_names, instances):
    """The table of the nearest declaration of `name` above, or None when none is seen."""
    decl = re.compile(r"(?:\b([A-Za-z_]\w*)\b\s*(?:const\s*)?[&*]?\s*(?:const\s*)?\b" + name +
                      r"\b\s*(?:=\s*([^;{]*))?[;,)=])")
    last = None
    for m in decl.finditer(before[-6000:]):
        last = m
    if last is None:
        return None
    type_name = last.group(1)
    if type_name in type_names:
        return {type_names[type_name]}
    if type_name == "auto" and last.group(2):
        return instances.get(last_component(last.group(2).strip().lstrip("&")), set())
    if type_name in ("return", "else", "case"):
        return None
    return set()


def last_component(receiver):
    """`GetLibraryParts().Graphics` -> `Graphics`; `GetInputHost()` -> `GetInputHost()`."""
    r = re.sub(r"\[[^\]]*\]", "", receiver.strip())
    r = re.sub(r"\([^()]*\)", "()", r)
    part = re.split(r"\.|->", r)[-1].strip()
    part = part.split("::")[-1]
    return part


def find_tests(codes, tables):
    slot_tables = collections.defaultdict(set)
    for table, (_, _, slots, _) in tables.items():
        for s in slots:
            slot_tables[s].add(table)
    if not slot_tables:
        return []
    slot_re = re.compile(r"(\.|->)\s*(" + "|".join(sorted(slot_tables, key=len, reverse=True)) + r")\b")
    instances = find_instances(codes, tables)
    type_names = {name.split(" ")[0]: name for name in tables}
    found = []
    unresolved = []
    for path, code in codes.items():
        line_starts = [0] + [i + 1 for i, ch in enumerate(code) if ch == "\n"]

        def line_of(pos):
            lo, hi = 0, len(line_starts) - 1
            while lo < hi:
                mid = (lo + hi + 1) // 2
                if line_starts[mid] <= pos:
                    lo = mid
                else:
                    hi = mid - 1
            return lo + 1

        for m in slot_re.finditer(code):
            slot = m.group(2)
            suffix = code[m.end():m.end() + 40]
            if re.match(r"\s*\(", suffix):  # a call
                continue
            before = code[max(0, m.start() - 300):m.start()]
            receiver = RECEIVER_RE.search(before)
            prefix = before[:receiver.start()] if receiver else before
            tested = classify(prefix, suffix)
            if not tested:
                # A local copy of the slot, tested below: `auto fn = t.Slot;` ... `if (fn)`.
                local = re.search(r"(?:auto|const\s+auto|[A-Za-z_][\w:]*)\s*\*?\s*(?:const\s+)?([A-Za-z_]\w*)\s*=\s*$", prefix)
                if local and re.match(r"\s*;", suffix):
                    name = local.group(1)
                    after = code[m.end():m.end() + 600]
                    tested = re.search(r"(\bif\s*\(\s*!?\s*" + name + r"\s*(\)|&&|\|\||==|!=))|(\b" + name + r"\s*\?)", after)
            if not tested:
                continue
            component = last_component(receiver.group(0)) if receiver else ""
            known = instances.get(component, set())
            if re.fullmatch(r"[A-Za-z_]\w*", component):
                # A local name: the nearest declaration above says which table it is.
                local = local_table(code[:m.start()], component, type_names, instances)
                known = local if local is not None else known
            owners = slot_tables[slot] & known
            if owners:
                found.append((path, line_of(m.start()), slot, sorted(owners)))
            elif component not in instances:
                unresolved.append((path, line_of(m.start()), slot, sorted(slot_tables[slot]), component))
    return found, unresolved


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print every place as file:line")
    parser.add_argument("--tables", action="store_true", help="print the tables and their slot counts")
    parser.add_argument("--unresolved", action="store_true",
                        help="print the tests of a slot name whose receiver names no known table")
    parser.add_argument("--exclude-dir", action="append", default=[],
                        help="leave out places in files under this folder (repeatable)")
    args = parser.parse_args()
    codes = {}
    for f in production_files():
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as fh:
            codes[f] = strip_code(fh.read())
    tables = find_tables(codes)
    if args.tables:
        for name, (path, line, slots, _) in sorted(tables.items()):
            print(f"{len(slots):4d}  {name}  {path}:{line}")
        print(f"{sum(len(t[2]) for t in tables.values()):4d}  slots in {len(tables)} tables")
    found, unresolved = find_tests(codes, tables)
    tests = [t for t in found if not any(t[0].startswith(d.rstrip("/") + "/") for d in args.exclude_dir)]
    if args.unresolved:
        for path, line, slot, owners, component in sorted(unresolved):
            print(f"unresolved {path}:{line}: {component}.{slot} ({'|'.join(owners)}?)")
    per_table = collections.Counter("|".join(t[3]) for t in tests)
    if args.list:
        for path, line, slot, owners in sorted(tests):
            print(f"{path}:{line}: {'|'.join(owners)}::{slot}")
    for table, count in per_table.most_common():
        print(f"{count:4d}  {table}")
    print(f"{len(tests):4d}  null tests of table slots")
    return 0


if __name__ == "__main__":
    sys.exit(main())
