"""Parser of the message definition files (a small subset of OMG IDL 4).

Accepted, and nothing else:

    // comments, /* comments */
    #include "package/msg/File.idl"
    module <package> { module msg {
        typedef <primitive> <Name>[<N>];
        @final
        struct <Name> {
            <type> <member>;
            <type> <member>[<N>];
        };
    }; };

with <type> one of the primitives of model.PRIMITIVES, string, string<N>,
sequence<type>, sequence<type, N>, a structure or alias name of the same
package, or a scoped name package::msg::Name from an included file.
"""

from __future__ import annotations

import os
import re

from .model import PRIMITIVES, Alias, Member, MessageFile, Struct, TypeRef


class DefinitionError(Exception):
    """A definition file that does not follow the format; names the file and line."""

    def __init__(self, path: str, line: int, text: str):
        super().__init__(f"{path}:{line}: {text}")


_TOKEN = re.compile(
    r"""
    (?P<space>[ \t\r]+)
  | (?P<newline>\n)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<include>\#include[ \t]+"(?P<include_path>[^"\n]+)")
  | (?P<number>[0-9]+)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<punct>[{}();<>,\[\]@])
    """,
    re.VERBOSE | re.DOTALL,
)


class _Tokens:
    def __init__(self, path: str, text: str):
        self.path = path
        self.items: list[tuple[str, str, int]] = []  # (kind, text, line)
        line = 1
        pos = 0
        while pos < len(text):
            m = _TOKEN.match(text, pos)
            if not m:
                raise DefinitionError(path, line, f"unexpected character {text[pos]!r}")
            kind = m.lastgroup
            if kind == "include_path":
                kind = "include"
            value = m.group(0)
            if kind == "include":
                self.items.append(("include", m.group("include_path"), line))
            elif kind in ("number", "name", "punct"):
                self.items.append((kind, value, line))
            line += value.count("\n")
            pos = m.end()
        self.items.append(("end", "", line))
        self.pos = 0

    def peek(self) -> tuple[str, str, int]:
        return self.items[self.pos]

    def next(self) -> tuple[str, str, int]:
        item = self.items[self.pos]
        if item[0] != "end":
            self.pos += 1
        return item

    def fail(self, text: str, line: int | None = None):
        raise DefinitionError(self.path, self.peek()[2] if line is None else line, text)

    def expect(self, value: str) -> int:
        kind, text, line = self.next()
        if text != value or kind == "end":
            self.fail(f"expected '{value}', found '{text or 'end of file'}'", line)
        return line

    def name(self, what: str) -> tuple[str, int]:
        kind, text, line = self.next()
        if kind != "name":
            self.fail(f"expected {what}, found '{text or 'end of file'}'", line)
        return text, line

    def number(self, what: str) -> int:
        kind, text, line = self.next()
        if kind != "number":
            self.fail(f"expected {what}, found '{text or 'end of file'}'", line)
        value = int(text)
        if value <= 0:
            self.fail(f"{what} must be positive", line)
        return value


_KEYWORDS = {"module", "struct", "typedef", "sequence", "string"} | set(PRIMITIVES)


class Loader:
    """Loads definition files below a root folder, each once, with its includes."""

    def __init__(self, root: str):
        self.root = root
        self.files: dict[str, MessageFile] = {}
        self._loading: set[str] = set()

    def load(self, relpath: str) -> MessageFile:
        relpath = os.path.normpath(relpath)
        if relpath in self.files:
            return self.files[relpath]
        if relpath in self._loading:
            raise DefinitionError(relpath, 1, "include cycle")
        parts = relpath.split(os.sep)
        if len(parts) != 3 or parts[1] != "msg" or not parts[2].endswith(".idl"):
            raise DefinitionError(relpath, 1, "definition files live at <package>/msg/<File>.idl")
        full = os.path.join(self.root, relpath)
        try:
            with open(full, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            raise DefinitionError(relpath, 1, f"cannot read: {e.strerror}") from None
        self._loading.add(relpath)
        mfile = _FileParser(self, relpath, parts[0], parts[2][:-4], text).parse()
        self._loading.discard(relpath)
        self.files[relpath] = mfile
        return mfile


class _FileParser:
    def __init__(self, loader: Loader, path: str, package: str, stem: str, text: str):
        self.loader = loader
        self.tokens = _Tokens(path, text)
        self.file = MessageFile(package=package, name=stem, path=path)
        self.names: dict[str, Struct | Alias] = {}  # scoped name -> definition

    def parse(self) -> MessageFile:
        t = self.tokens
        while t.peek()[0] == "include":
            _, inc, line = t.next()
            try:
                included = self.loader.load(inc)
            except DefinitionError as e:
                raise DefinitionError(self.file.path, line, f"in include: {e}") from None
            self.file.includes.append(included)
            for d in _visible(included):
                self.names[d.scoped_name] = d
        t.expect("module")
        package, line = t.name("package name")
        if package != self.file.package:
            t.fail(f"module '{package}' does not match the folder '{self.file.package}'", line)
        t.expect("{")
        t.expect("module")
        inner, line = t.name("'msg'")
        if inner != "msg":
            t.fail("the inner module must be 'msg'", line)
        t.expect("{")
        while t.peek()[1] != "}":
            self._definition()
        t.expect("}")
        t.expect(";")
        t.expect("}")
        t.expect(";")
        if t.peek()[0] != "end":
            t.fail("text after the package module")
        if not self.file.definitions:
            t.fail("no definitions")
        return self.file

    def _definition(self):
        t = self.tokens
        annotations = []
        while t.peek()[1] == "@":
            t.next()
            ann, line = t.name("annotation")
            if ann != "final":
                t.fail(f"unsupported annotation '@{ann}' (every structure is @final)", line)
            annotations.append(ann)
        kind, word, line = t.next()
        if word == "struct":
            self._struct()
        elif word == "typedef":
            if annotations:
                t.fail("annotations apply to structures only", line)
            self._typedef()
        else:
            t.fail(f"expected 'struct' or 'typedef', found '{word or 'end of file'}'", line)

    def _declare(self, definition, line: int):
        if definition.scoped_name in self.names:
            self.tokens.fail(f"'{definition.name}' is defined twice", line)
        _check_identifier(self.tokens, definition.name, line)
        self.names[definition.scoped_name] = definition
        self.file.definitions.append(definition)

    def _struct(self):
        t = self.tokens
        name, line = t.name("structure name")
        struct = Struct(package=self.file.package, name=name, file=self.file, line=line)
        t.expect("{")
        seen = set()
        while t.peek()[1] != "}":
            mtype = self._type()
            mname, mline = t.name("member name")
            _check_identifier(t, mname, mline)
            if mname in seen:
                t.fail(f"member '{mname}' appears twice in '{name}'", mline)
            seen.add(mname)
            if t.peek()[1] == "[":
                mtype = self._array_of(mtype)
            t.expect(";")
            struct.members.append(Member(name=mname, id=len(struct.members), type=mtype, line=mline))
        t.expect("}")
        t.expect(";")
        if not struct.members:
            t.fail(f"structure '{name}' has no members", line)
        self._declare(struct, line)

    def _typedef(self):
        t = self.tokens
        base = self._type()
        name, line = t.name("alias name")
        if t.peek()[1] != "[":
            t.fail("only array aliases are supported: typedef <type> <Name>[<N>];", line)
        alias = Alias(package=self.file.package, name=name, type=self._array_of(base),
                      file=self.file, line=line)
        t.expect(";")
        self._declare(alias, line)

    def _array_of(self, element: TypeRef) -> TypeRef:
        t = self.tokens
        t.expect("[")
        length = t.number("array length")
        t.expect("]")
        if t.peek()[1] == "[":
            t.fail("multi-dimensional arrays are not supported")
        if not element.is_primitive():
            t.fail("arrays hold primitives only")
        return TypeRef(kind="array", length=length, element=element)

    def _type(self) -> TypeRef:
        t = self.tokens
        word, line = t.name("a type")
        if word in PRIMITIVES:
            return TypeRef(kind="primitive", name=word)
        if word == "string":
            bound = 0
            if t.peek()[1] == "<":
                t.next()
                bound = t.number("string bound")
                t.expect(">")
            return TypeRef(kind="string", bound=bound)
        if word == "sequence":
            t.expect("<")
            element = self._type()
            if element.kind == "sequence":
                t.fail("sequences of sequences are not supported", line)
            bound = 0
            if t.peek()[1] == ",":
                t.next()
                bound = t.number("sequence bound")
            t.expect(">")
            return TypeRef(kind="sequence", bound=bound, element=element)
        if word in _KEYWORDS:
            t.fail(f"'{word}' cannot be used here", line)
        scoped = word if "::" in word else f"{self.file.package}::msg::{word}"
        target = self.names.get(scoped)
        if target is None:
            t.fail(f"unknown type '{word}' (declare it above or include its file)", line)
        kind = "struct" if isinstance(target, Struct) else "alias"
        return TypeRef(kind=kind, name=target.name, package=target.package, target=target)


def _check_identifier(tokens: _Tokens, name: str, line: int):
    if "::" in name or name in _KEYWORDS:
        tokens.fail(f"'{name}' cannot be used as a name", line)


def _visible(mfile: MessageFile):
    """Definitions of a file and, transitively, of its includes."""
    for inc in mfile.includes:
        yield from _visible(inc)
    yield from mfile.definitions
