"""Objects whose Python hooks raise, for the conversion tests."""


class RaisingIndex:
    def __index__(self):
        raise ArithmeticError("index")


class RaisingBool:
    def __bool__(self):
        raise ArithmeticError("bool")


class RaisingIter:
    def __iter__(self):
        raise LookupError("iter")


class RaisingLen:
    def __len__(self):
        raise LookupError("len")

    def __getitem__(self, index):
        raise IndexError(index)
