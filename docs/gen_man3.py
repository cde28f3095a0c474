#!/usr/bin/env python3
"""Section-3 man pages made from the comments of the exported headers.

    gen_man3.py --version 1.0.0 --output DIR HEADER...

Each header holds one Doxygen group (@defgroup).  For every function it
declares with an export attribute (MAILVIEW_API and the like) a page
DIR/<function>.3 is written: NAME (the first clause of @brief), SYNOPSIS (the
canonical #include <mailview/HEADER> line and the prototype), DESCRIPTION
(the brief, the further paragraphs and the @param list), RETURN VALUE
(@return), ERRORS (an "@par Errors:" paragraph and the @retval entries, the
failure results), THREADS
(an "@par Threads:" paragraph, or else the group's "Threads:" paragraph),
EXAMPLE (the @code block) and SEE ALSO (the functions the comment names, then
the group page).  Every group gets an overview page DIR/<group>.3 listing its
functions, types and constants, and each type and constant a link page to
it.  Pages of an earlier run that no header makes any more are removed.

The comment forms read: @defgroup, @brief, @name with @{ @}, @param,
@return, @retval, @par, @note, @warning, @see, @code{.c} ... @endcode, and
inline @p, @a, @c and @ref; any other command at the start of a line stops
the run.  The comment of a function must not contain "*/", so examples use
// comments.
"""
import argparse
import pathlib
import re
import sys

API_ATTRIBUTE = re.compile(r"\b[A-Z][A-Z0-9]*_API\b")
COMMENT = re.compile(r"/\*\*(?!<)(.*?)\*/", re.S)
MEMBER = re.compile(r"([^;{}]+);\s*/\*\*<(.*?)\*/", re.S)
IDENT = r"[A-Za-z_][A-Za-z_0-9]*"


# ---------------------------------------------------------------------------
# Reading the headers

def comment_lines(body):
    """The lines of a /** */ comment without their leading " * "."""
    lines = []
    for line in body.split("\n"):
        stripped = line.strip()
        if stripped.startswith("*"):
            line = line.split("*", 1)[1]
            line = line[1:] if line.startswith(" ") else line
        else:
            line = line.strip()
        lines.append(line.rstrip())
    return lines


class Doc:
    """One comment split into its parts."""

    def __init__(self, body):
        self.brief = ""
        self.paragraphs = []      # further description, one text each
        self.params = []          # (name, text)
        self.returns = ""
        self.retvals = []         # (value, text)
        self.sections = {}        # "@par Title:" -> text
        self.code = None          # the example's lines
        self.group = None         # (name, title) of @defgroup
        self.name = None          # title of @name
        self.closes = False       # @}
        self._read(comment_lines(body))

    def _read(self, lines):
        target = None   # (kind, index) the running text belongs to
        code = None
        texts = {}

        def start(kind, text):
            nonlocal target
            key = (kind, len(texts))
            texts[key] = [text] if text else []
            target = key

        for line in lines:
            if code is not None:
                if line.strip() == "@endcode":
                    self.code = code
                    code = None
                else:
                    code.append(line)
                continue
            stripped = line.strip()
            if stripped.startswith("@code"):
                code = []
                target = None
                continue
            if stripped in ("@{", "@}"):
                self.closes = self.closes or stripped == "@}"
                target = None
                continue
            match = re.match(r"@(\w+)(?:\[[a-z,]+\])?\s*(.*)", stripped)
            if match:
                command, rest = match.groups()
                if command == "defgroup":
                    name, _, title = rest.partition(" ")
                    self.group = (name, title)
                    target = None
                elif command == "name":
                    self.name = rest
                    start("paragraph", "")
                elif command in ("brief", "param", "retval", "par"):
                    start(command, rest)
                elif command in ("return", "returns"):
                    start("return", rest)
                elif command in ("note", "warning", "see", "sa"):
                    label = {"sa": "See also", "see": "See also"}.get(command, command.title())
                    start("paragraph", f"{label}: {rest}")
                else:
                    raise ValueError(f"unknown comment command @{command}")
                continue
            if not stripped:
                target = None
                continue
            if target is None:
                start("paragraph", stripped)
            else:
                texts[target].append(stripped)
        if code is not None:
            raise ValueError("@code without @endcode")

        for (kind, _), words in texts.items():
            text = " ".join(words).strip()
            if kind == "brief":
                self.brief = text
            elif kind == "return":
                self.returns = text
            elif kind == "param":
                name, _, rest = text.partition(" ")
                self.params.append((name, rest.strip()))
            elif kind == "retval":
                value, _, rest = text.partition(" ")
                self.retvals.append((value, rest.strip()))
            elif kind == "par":
                title, _, rest = text.partition(":")
                self.sections[title.strip()] = rest.strip()
            elif text:
                self.paragraphs.append(text)
        # A comment without @brief starts with its brief sentence.
        if not self.brief and self.paragraphs and not self.group:
            self.brief = self.paragraphs.pop(0)


class Function:
    def __init__(self, name, prototype, doc, section):
        self.name, self.prototype, self.doc, self.section = name, prototype, doc, section


class Item:
    """A type or constant listed on the group page."""

    def __init__(self, kind, name, doc, section, members=()):
        self.kind, self.name, self.doc, self.section = kind, name, doc, section
        self.members = list(members)


class Header:
    def __init__(self, path):
        self.path = pathlib.Path(path)
        self.file = self.path.name
        self.group = None
        self.group_title = ""
        self.group_doc = None
        self.functions = []
        self.items = []
        self.sections = []     # (title, doc text) of the @name groups, in order
        self._read(self.path.read_text())

    def _read(self, text):
        section = None
        for match in COMMENT.finditer(text):
            doc = Doc(match.group(1))
            rest = text[match.end():]
            if doc.group:
                self.group, self.group_title = doc.group
                self.group_doc = doc
                continue
            if doc.closes:
                section = None
                continue
            if doc.name is not None:
                section = doc.name
                self.sections.append((section, " ".join(doc.paragraphs)))
                continue
            # What the comment documents runs up to its terminating ";"
            # or, for a record, up to the ";" after its closing brace.
            following = rest.lstrip()
            if following.startswith("#define"):
                name = re.match(r"#define\s+(" + IDENT + ")", following).group(1)
                self.items.append(Item("constant", name, doc, section))
            elif following.startswith("typedef struct") and "{" in following.split(";", 1)[0]:
                body = following[following.index("{") + 1:following.index("}")]
                tail = following[following.index("}") + 1:]
                name = re.match(r"\s*(" + IDENT + ")", tail).group(1)
                members = [(" ".join(decl.split()), " ".join(comment_lines(note)).strip())
                           for decl, note in MEMBER.findall(body)]
                self.items.append(Item("type", name, doc, section, members))
            elif following.startswith("typedef"):
                name = re.search(r"(" + IDENT + r")\s*;", following.split(";", 1)[0] + ";").group(1)
                self.items.append(Item("type", name, doc, section))
            elif API_ATTRIBUTE.match(following):
                declaration = " ".join(following.split(";", 1)[0].split())
                declaration = API_ATTRIBUTE.sub("", declaration)
                declaration = re.sub(r"\b[A-Z][A-Z0-9]*_(NOEXCEPT|PRINTF\([^)]*\))", "",
                                     declaration)
                declaration = " ".join(declaration.split())
                declaration = declaration.replace("( ", "(").replace(" )", ")")
                name = re.match(r"[^(]*?(" + IDENT + r")\s*\(", declaration).group(1)
                self.functions.append(Function(name, declaration + ";", doc, section))
        if not self.group:
            raise ValueError(f"{self.path}: no @defgroup")

    def group_paragraph(self, label):
        """The group comment's paragraph that begins with "label:"."""
        for paragraph in self.group_doc.paragraphs:
            if paragraph.startswith(label + ":"):
                return paragraph[len(label) + 1:].strip()
        return ""


# ---------------------------------------------------------------------------
# Writing roff

def escape(text):
    """Prose for a roff text line: backslashes, and minus signs (a "-" that
    starts a number or an option, "--", "- 3") told apart from hyphens."""
    text = text.replace("\\", "\\e")
    return re.sub(r'(?:(?<=^)|(?<=[\s("=\-]))-|-(?=-)', r"\\-", text)


def escape_code(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    line = line.replace("'", "\\(aq").replace("`", "\\(ga")
    return "\\&" + line if line.startswith((".", "'")) else line


def line_start(text):
    """A text line must not begin with a control character."""
    return "\\&" + text if text.startswith((".", "'")) else text


class Markup:
    """Inline forms of the comments: name() for a function, a::b for a
    member, `code`, and constant names, set in bold; the functions named are
    collected for SEE ALSO."""

    def __init__(self, functions, constants):
        self.functions = functions
        self.constants = constants

    def __call__(self, text, mentioned=None):
        text = escape(text)
        text = re.sub(r"@[pa] (" + IDENT + ")", r"\\fI\1\\fP", text)
        text = re.sub(r"@(?:c|ref) (\S+?)(?=[\s,.;:)]|$)", r"\\fB\1\\fP", text)

        def function(match):
            name = match.group(1)
            if mentioned is not None and name in self.functions:
                mentioned.append(name)
            return f"\\fB{name}\\fP()"
        text = re.sub(r"\b(" + IDENT + r")\(\)", function, text)
        text = re.sub(r"`([^`]+)`", r"\\fB\1\\fP", text)
        text = re.sub(r"\b(" + IDENT + "::" + IDENT + r")\b", r"\\fB\1\\fP", text)
        if self.constants:
            names = "|".join(sorted(map(re.escape, self.constants), key=len, reverse=True))
            text = re.sub(r"(?<![\w\\])(" + names + r")(?![\w(])", r"\\fB\1\\fP", text)
        # One sentence a line, as roff wants it to see where sentences end.
        return "\n".join(line_start(line) for line in re.split(r"(?<=[.?!])  +", text))


def name_clause(brief):
    """The NAME line's description: the brief up to its first ":" or full
    stop, starting in lower case."""
    clause = re.split(r":\s|\.(?:\s|$)", brief, maxsplit=1)[0].strip()
    if clause[:1].isupper() and not clause[1:2].isupper():
        clause = clause[0].lower() + clause[1:]
    return escape(clause)


def synopsis(function):
    """The prototype in bold with the argument names in italics, broken after
    a comma where it runs past 72 columns."""
    prototype = function.prototype
    head, _, arguments = prototype.partition("(")
    parts, depth, current = [], 0, ""
    for char in arguments:
        current += char
        depth += char == "("
        depth -= char == ")"
        if char == "," and depth == 0:
            parts.append(current)
            current = ""
    parts.append(current)
    names = {name for name, _ in function.doc.params}
    lines, line = [], head + "("
    indent = " " * len(line)
    for index, part in enumerate(parts):
        piece = part if index == 0 else part.lstrip()
        if index and len(line) + 1 + len(piece) > 72:
            lines.append(line)
            line = indent + piece
        else:
            line = line + (" " if index else "") + piece
    lines.append(line)

    def roman_names(text):
        text = escape_code(text).removeprefix("\\&")
        for name in names:
            text = re.sub(r"\b" + re.escape(name) + r"\b", r"\\fI" + name + r"\\fB", text)
        return "\\fB" + text + "\\fP"
    return [roman_names(line) for line in lines]


def title(name, version):
    """The page header; identifiers are neither hyphenated nor stretched."""
    return f'.TH {name} 3 "" "mailview {version}" "mailview API reference"\n.nh\n.ad l'


def source_note(header):
    return (f'.\\" Made from the comments of {header.file} by docs/gen_man3.py: '
            "edit the header, not this page.")


def function_page(function, header, markup, version):
    doc = function.doc
    mentioned = []
    out = [source_note(header), title(function.name, version), ".SH NAME",
           f"{function.name} \\- {name_clause(doc.brief)}", ".SH SYNOPSIS", ".nf",
           f".B #include <mailview/{header.file}>", ".PP"]
    out += synopsis(function)
    out += [".fi", ".PP", "Compile and link with \\fIpkg\\-config \\-\\-cflags \\-\\-libs mailview\\fP.",
            ".SH DESCRIPTION", markup(doc.brief, mentioned)]
    for paragraph in doc.paragraphs:
        out += [".PP", markup(paragraph, mentioned)]
    for name, text in doc.params:
        out += [".TP", f".I {name}", markup(text, mentioned)]

    out.append(".SH RETURN VALUE")
    if doc.returns:
        out.append(markup(doc.returns, mentioned))
    else:
        out.append(f"\\fB{function.name}\\fP() returns no value.")

    # The failure results: the @retval list, or what a function without
    # them does when it fails.
    out.append(".SH ERRORS")
    if "Errors" in doc.sections:
        out.append(markup(doc.sections["Errors"], mentioned))
    for value, text in doc.retvals:
        out += [".TP", f".B {escape(value)}", markup(text, mentioned)]
    if not doc.retvals and "Errors" not in doc.sections:
        out.append("Any failure result is given under RETURN VALUE." if doc.returns else
                   f"\\fB{function.name}\\fP() has no failure result.")
    out += [".PP", "\\fBerrno\\fP carries no meaning after the call."]

    out.append(".SH THREADS")
    threads = doc.sections.get("Threads") or header.group_paragraph("Threads")
    threads = threads[:1].upper() + threads[1:]
    out.append(markup(threads, mentioned) if threads else
               "No thread rule of its own: see the group page.")

    if doc.code is not None:
        out += [".SH EXAMPLE", ".EX"] + [escape_code(line) for line in doc.code] + [".EE"]

    see = []
    for name in mentioned:
        if name != function.name and name not in see:
            see.append(name)
    see.append(header.group)
    out += [".SH SEE ALSO", ",\n".join(f".BR {name} (3)" for name in see)]
    return "\n".join(out) + "\n"


def group_page(header, headers, markup, version):
    doc = header.group_doc
    out = [source_note(header), title(header.group, version), ".SH NAME",
           f"{header.group} \\- {name_clause(doc.brief)}", ".SH SYNOPSIS", ".nf",
           f".B #include <mailview/{header.file}>", ".fi", ".SH DESCRIPTION",
           markup(doc.brief)]
    for paragraph in doc.paragraphs:
        out += [".PP", markup(paragraph)]

    notes = dict(header.sections)
    sections = [None] + list(notes)

    def listing(heading, entries):
        """Entries by @name group, each group under its title and note."""
        lines = []
        for section in sections:
            chosen = [entry for entry in entries if entry.section == section]
            if not chosen:
                continue
            if section:
                lines.append(f".SS {escape(section)}")
                if notes[section]:
                    lines.append(markup(notes[section]))
            for entry in chosen:
                lines += entry_lines(entry)
        return [f".SH {heading}"] + lines if lines else []

    def entry_lines(entry):
        if isinstance(entry, Function):
            return [".TP", f".BR {entry.name} (3)", markup(entry.doc.brief)]
        lines = [".TP", f".B {entry.name}", markup(" ".join([entry.doc.brief] +
                                                          entry.doc.paragraphs))]
        if entry.members:
            lines.append(".RS")
            for declaration, note in entry.members:
                lines += [".TP", f".B {escape_code(declaration)}", markup(note)]
            lines.append(".RE")
        return lines

    out += listing("FUNCTIONS", header.functions)
    out += listing("DATA TYPES", [i for i in header.items if i.kind == "type"])
    out += listing("CONSTANTS", [i for i in header.items if i.kind == "constant"])
    others = [h.group for h in headers if h is not header]
    if others:
        out += [".SH SEE ALSO", ",\n".join(f".BR {name} (3)" for name in others)]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("headers", nargs="+")
    args = parser.parse_args()

    try:
        headers = [Header(path) for path in args.headers]
    except ValueError as error:
        sys.exit(f"gen_man3.py: {error}")
    functions = {f.name for h in headers for f in h.functions}
    constants = {i.name for h in headers for i in h.items if i.kind == "constant"}
    markup = Markup(functions, constants)

    pages = {}
    for header in headers:
        pages[header.group + ".3"] = group_page(header, headers, markup, args.version)
        for function in header.functions:
            pages[function.name + ".3"] = function_page(function, header, markup, args.version)
        for item in header.items:
            pages.setdefault(item.name + ".3", f".so man3/{header.group}.3\n")

    args.output.mkdir(parents=True, exist_ok=True)
    for old in args.output.glob("*.3"):
        if old.name not in pages:
            old.unlink()
    for name, text in pages.items():
        path = args.output / name
        if not path.exists() or path.read_text() != text:
            path.write_text(text)


if __name__ == "__main__":
    main()
