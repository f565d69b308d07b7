#!/usr/bin/env python3
"""Makes what the build derives from the table of built-ins.

  gen_builtins.py BUILTINS_DEF OPCODES_DEF FACE_H_IN OUT_DIR

writes, each only when its text changed (so nothing rebuilds for nothing):
  OUT_DIR/qm4.h                 the C face: FACE_H_IN with the declaration of
                                every built-in in place of @QM4_BUILTINS@
  OUT_DIR/native/face_builtins.cpp
                                their definitions over the runtime's functions
  OUT_DIR/exec/opcodes.inc      every opcode as OP(number, name, slots, effect),
                                in the order of the numbers: the rows of
                                exec/opcodes.def and one per built-in
  OUT_DIR/native/qm4builtins.h  the support library's declarations: each
                                built-in's name (and twin) as C sees it
  OUT_DIR/builtin_rows.txt      name|twin|form|fewest|most|native|reason per
                                row, for the test that runs every row natively

The rows are read as the C preprocessor reads them: comments dropped, the
arguments of each QM4_BUILTIN(...) split at the commas outside parentheses.
Any fault of the table (a number twice or missing, a bad column) stops the
build with one line naming the row.
"""
import os
import re
import sys


def fail(message):
    sys.exit("gen_builtins.py: " + message)


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def split_arguments(text):
    parts, depth, current, quoted = [], 0, "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if not quoted:
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
            elif ch == "," and depth == 0:
                parts.append(current.strip())
                current = ""
                continue
        current += ch
    parts.append(current.strip())
    return parts


def invocations(text, macro):
    """The argument lists of every `macro(...)` in text."""
    out = []
    for m in re.finditer(r"\b" + macro + r"\(", text):
        depth, i, quoted = 1, m.end(), False
        while depth:
            if i >= len(text):
                fail(macro + " without its closing parenthesis")
            ch = text[i]
            if ch == '"':
                quoted = not quoted
            elif not quoted and ch == "(":
                depth += 1
            elif not quoted and ch == ")":
                depth -= 1
            i += 1
        out.append(split_arguments(text[m.end():i - 1]))
    return out


def unquote(text):
    if not (text.startswith('"') and text.endswith('"')):
        fail("not a text: " + text)
    return text[1:-1]


FORMS = ("CALL", "WORD", "STMT1", "STMT2")
# The parameter types of the runtime's functions, the type each has in the C
# face, and how a native program passes it.
FACE_TYPES = {
    "int32_t": ("int32_t", "QM4N_INT(%s)"),
    "int32_t*": ("int32_t*", None),
    "qm4_window*": ("int32_t", "QM4N_INT(%s)"),
    "qm4_player*": ("int32_t", "QM4N_INT(%s)"),
    "const char*": ("const char*", 'QM4N_TEXT(%s, "%s")'),
    "qm4_format": ("const char*", 'QM4N_FORMAT(%s, "%s")'),
    "qm4_maybe_text": ("const char*", "QM4N_MAYBE_TEXT(%s)"),
}
FACE_RESULTS = {"void": "void", "int32_t": "int32_t", "qm4_window*": "int32_t",
                "qm4_player*": "int32_t", "const char*": "const char*"}
HOWS = ("ADAPTED", "INLINE")
NATIVES = ("CALLED", "INLINED", "CALLED_KEYWORD", "INLINED_KEYWORD")


class Row:
    def __init__(self, args):
        if len(args) != 12:
            fail("a row of %d columns, not 12: %s" % (len(args), ", ".join(args)))
        (self.opcode, number, name, twin, self.form, fewest, most, self.how, native,
         self.result, self.function, parameters) = args
        self.number = int(number)
        self.name, self.twin = unquote(name), unquote(twin)
        self.fewest, self.most = int(fewest), int(most)
        if self.form not in FORMS or self.how not in HOWS:
            fail("Op%s: bad form or how" % self.opcode)
        m = re.fullmatch(r'NO_NATIVE\((".*")\)', native, re.S)
        if m:
            self.native, self.reason = None, unquote(m.group(1))
        elif native in NATIVES:
            self.native, self.reason = native, ""
        else:
            fail("Op%s: bad native column %s" % (self.opcode, native))
        if self.native and self.native.endswith("KEYWORD") and self.form != "WORD":
            fail("Op%s: only a WORD is a statement keyword" % self.opcode)
        if not (parameters.startswith("(") and parameters.endswith(")")):
            fail("Op%s: the parameters are no list" % self.opcode)
        params = split_arguments(parameters[1:-1])
        if not params or not params[0].startswith("qm4rt*"):
            fail("Op%s: the first parameter is not the runtime" % self.opcode)
        self.parameters = len(params) - 1
        self.params = []
        for p in params[1:]:
            m = re.fullmatch(r"(.*?[\s*])(\w+)", p.strip())
            if not m or m.group(1).strip() not in FACE_TYPES:
                fail("Op%s: a parameter of no known type: %s" % (self.opcode, p))
            self.params.append((m.group(1).strip(), m.group(2)))
        if self.result not in FACE_RESULTS:
            fail("Op%s: a result of no known type: %s" % (self.opcode, self.result))
        first = 1 if self.form == "STMT1" else 2
        last = first + self.parameters - 1
        self.slots = 1 if last <= 4 else 2 if last <= 8 else 3

    @property
    def inlined(self):
        return self.native in ("INLINED", "INLINED_KEYWORD")

    @property
    def keyword(self):
        return self.native in ("CALLED_KEYWORD", "INLINED_KEYWORD")


def opcodes_inc(core, rows):
    lines = {}
    for number, name, slots, effect in core:
        lines[int(number)] = "OP(%s, %s, %s, %s)" % (number, name, slots, effect)
    for r in rows:
        if r.number in lines:
            fail("opcode number %d twice (Op%s)" % (r.number, r.opcode))
        effect = '"%s: qm4_%s"' % (r.name, r.function)
        lines[r.number] = "OP(%d, %s, %d, %s)" % (r.number, r.opcode, r.slots, effect)
    missing = [n for n in range(len(lines)) if n not in lines]
    if missing:
        fail("no opcode numbered %d" % missing[0])
    head = "// Generated by cmake/gen_builtins.py from exec/opcodes.def and runtime/builtins.def.\n"
    return head + "\n".join(lines[n] for n in range(len(lines))) + "\n"


def support_header(rows):
    out = [
        "/* Generated by gen_builtins.py from the table of built-ins: the names of",
        "   the built-ins as a native program sees them. Each is a macro over the",
        "   row's own QM4N_<opcode>: a call of the C face (qm4.h) between",
        "   QM4N_ENTER and QM4N_LEAVE, or the support library's inline form",
        "   (QM4N_INLINE_<opcode>). */",
        "#ifndef QM4BUILTINS_H",
        "#define QM4BUILTINS_H",
        "",
    ]
    # The row of each name that a native program reaches: the one with the
    # most arguments, which the calls with fewer reach with the rest 0.
    chosen, shared = {}, {}
    for r in rows:
        shared[r.name] = shared.get(r.name, 0) + 1
        if r.native and (r.name not in chosen or r.most > chosen[r.name].most):
            chosen[r.name] = r
    for name, r in chosen.items():
        if r.inlined:
            body = "QM4N_INLINE_%s" % r.opcode + ("(__VA_ARGS__)" if r.most else "")
            if r.most:
                out.append("#define QM4N_%s(...) %s" % (r.opcode, body))
            else:
                out.append("#define QM4N_%s %s" % (r.opcode, body))
            continue
        # A call of the C face: the arguments first, each as the face takes
        # it (the missing ones 0, any beyond the parameters left out), then
        # the call between QM4N_ENTER and QM4N_LEAVE.
        xs = ["x%d" % k for k in range(1, r.parameters + 1)]
        lines, args = [], []
        for k, (ptype, _) in enumerate(r.params, 1):
            ftype, conv = FACE_TYPES[ptype]
            if conv is None:
                fail("Op%s: a CALLED built-in cannot write into its arguments" % r.opcode)
            conv = conv % ((xs[k - 1], r.name) if conv.count("%s") == 2 else (xs[k - 1],))
            lines.append("%s qm4n_%d = %s;" % (ftype, k, conv))
            args.append("qm4n_%d" % k)
        call = "qm4_%s(%s)" % (r.function, ", ".join(["qm4_program_runtime()"] + args))
        result = FACE_RESULTS[r.result]
        if result == "void":
            lines += ["QM4N_ENTER();", call + ";", "QM4N_LEAVE();"]
        else:
            lines += ["QM4N_ENTER();", "%s qm4n_r = %s;" % (result, call), "QM4N_LEAVE();",
                      "qm4n_r;"]
        body = "({ " + " ".join(lines) + " })"
        if r.parameters:
            out.append("#define QM4N_%s_(%s, ...) %s" % (r.opcode, ", ".join(xs), body))
            out.append("#define QM4N_%s(...) QM4N_%s_(__VA_ARGS__, %s)"
                       % (r.opcode, r.opcode, ", ".join(["0"] * r.parameters)))
        else:
            out.append("#define QM4N_%s %s" % (r.opcode, body))
    out.append("")
    for name, r in chosen.items():
        out.append("#undef %s" % name)
        if r.most and r.keyword:
            # A statement takes its values and no more.
            values = ", ".join("v%d" % k for k in range(1, r.most + 1))
            out.append("#define %s(%s) QM4N_%s(%s)" % (name, values, r.opcode, values))
        elif r.most:
            out.append("#define %s(...) QM4N_%s(__VA_ARGS__)" % (name, r.opcode))
        elif r.keyword:
            # A value given to a keyword that takes none (the next statement,
            # after a missing ";") stops the build instead of vanishing.
            out.append("#define %s(...) (QM4N_%s __VA_OPT__(, %s_takes_no_value))"
                       % (name, r.opcode, name))
        elif r.form == "CALL":
            out.append("#define %s() QM4N_%s" % (name, r.opcode))
        else:
            out.append("#define %s QM4N_%s" % (name, r.opcode))
        # A twin of a call is the same call; the translator lowers the twins
        # of the statement keywords.
        if r.twin and r.form == "CALL":
            out.append("#undef %s" % r.twin)
            out.append("#define %s(...) %s(__VA_ARGS__)" % (r.twin, name))
    out += ["", "#endif", ""]
    return "\n".join(out)


def face_declarations(rows):
    out = []
    for r in rows:
        args = ", ".join([r.name + "("] and [n for _, n in r.params])
        shown = r.name if r.form == "CALL" or not r.params else r.name + " " + args
        if r.form == "CALL":
            shown = "%s(%s)" % (r.name, args)
        elif r.form in ("STMT1", "STMT2"):
            shown += ";"
        params = ["qm4rt* rt"] + ["%s %s" % (FACE_TYPES[t][0], n) for t, n in r.params]
        out.append("/* %s */" % shown)
        out.append(wrapped("%s qm4_%s(" % (FACE_RESULTS[r.result], r.function), params, ");"))
    return "\n".join(out)


def wrapped(head, items, tail, width=100):
    """head, the items separated by commas, then tail, broken before an item
    that would pass `width`, the next lines aligned after head."""
    lines, line = [], head
    for k, item in enumerate(items):
        piece = item + (", " if k < len(items) - 1 else tail)
        if len(line) + len(piece.rstrip()) > width and line.strip() != head.strip():
            lines.append(line.rstrip())
            line = " " * len(head)
        line += piece
    lines.append(line)
    return "\n".join(lines)


def face_definitions(rows):
    out = ["// Generated by cmake/gen_builtins.py from runtime/builtins.def: each",
           "// built-in of the C face over the runtime's function that does the work.",
           '#include "native/face.h"', "", 'extern "C" {', ""]
    for r in rows:
        params = ", ".join(["qm4rt* rt"] + ["%s %s" % (FACE_TYPES[t][0], n) for t, n in r.params])
        args = ", ".join(["rt", '"%s"' % r.name] + [n for _, n in r.params])
        out.append("%s qm4_%s(%s) {" % (FACE_RESULTS[r.result], r.function, params))
        out.append("  return qm4::face::call<&qm4i_%s>(%s);" % (r.function, args))
        out.append("}")
    out += ["", '}  // extern "C"', ""]
    return "\n".join(out)


def rows_txt(rows):
    out = []
    for r in rows:
        out.append("|".join([r.name, r.twin, r.form, str(r.fewest), str(r.most),
                             r.native or "NO_NATIVE", r.reason]))
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 5:
        fail("usage: gen_builtins.py BUILTINS_DEF OPCODES_DEF FACE_H_IN OUT_DIR")
    builtins_def, opcodes_def, face_in, out_dir = sys.argv[1:]
    with open(builtins_def) as f:
        rows = [Row(a) for a in invocations(strip_comments(f.read()), "QM4_BUILTIN")]
    with open(opcodes_def) as f:
        core = invocations(strip_comments(f.read()), "OP")
    write_if_changed(os.path.join(out_dir, "exec", "opcodes.inc"), opcodes_inc(core, rows))
    write_if_changed(os.path.join(out_dir, "native", "qm4builtins.h"), support_header(rows))
    write_if_changed(os.path.join(out_dir, "builtin_rows.txt"), rows_txt(rows))
    with open(face_in) as f:
        face = f.read()
    if "@QM4_BUILTINS@" not in face:
        fail(face_in + " has no @QM4_BUILTINS@")
    write_if_changed(os.path.join(out_dir, "qm4.h"), face.replace("@QM4_BUILTINS@",
                                                                 face_declarations(rows)))
    write_if_changed(os.path.join(out_dir, "native", "face_builtins.cpp"), face_definitions(rows))


main()
