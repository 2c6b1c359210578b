"""Native circuit data model and hot routines for a PyTorch quantum-circuit simulator."""

from ._built_with import TORCH_VERSION as built_for_torch
from ._built_with import VERSION as __version__
from ._requirements import check_interpreter, import_torch

# Before the extension is touched: otherwise these failures read as a circular import or an
# undefined symbol.
check_interpreter()
import_torch()

from . import types  # noqa: E402
from ._interchange import (  # noqa: E402
    ParameterPlan,
    bind,
    gate_arity,
    parameter_plan,
    to_gate_tuples,
)
from ._snapshot import from_columns, load, save, to_columns  # noqa: E402

__all__ = ["ParameterPlan", "__version__", "bind", "built_for_torch", "from_columns", "gate_arity",
           "load", "parameter_plan", "save", "to_columns", "to_gate_tuples", "types"]
