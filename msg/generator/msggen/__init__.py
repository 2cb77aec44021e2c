"""Generator of the wire message code from the definitions under msg/."""

from . import cpp, typeobject
from .idl import DefinitionError, Loader

# Every emitter takes one MessageFile and returns {path below the output root: text}.
EMITTERS = [cpp.emit_types, cpp.emit_cdr, cpp.emit_pubsub, typeobject.emit_typeobject]


def generate(root: str, relpaths: list[str]) -> dict[str, str]:
    """Parses the given definition files (paths relative to root) and renders every output."""
    loader = Loader(root)
    outputs: dict[str, str] = {}
    for rel in relpaths:
        mfile = loader.load(rel)
        for emit in EMITTERS:
            outputs.update(emit(mfile))
    return outputs


__all__ = ["generate", "DefinitionError", "Loader", "EMITTERS"]
