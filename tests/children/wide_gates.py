"""Gates too wide to store are refused before they allocate (tests/test_qasm2.py): two
statements, each of which would store gigabytes, read with a gigabyte of address space to
spare; prints what each gave."""

from circuitcore import qasm2

from child_helpers import AddressSpaceLimit, status_bytes

width, size = 64, 2**24 - 1
names = ",".join(f"a{i}" for i in range(width))
registers = "".join(f"qreg r{i}[{size}];\n" for i in range(width))
programs = [
    f"opaque g {names};\n{registers}g {','.join(f'r{i}' for i in range(width))};",
    f"opaque g({names}) a;\n{registers}g({','.join(['0'] * width)}) r0;",
]
with AddressSpaceLimit(status_bytes("VmSize") + (1 << 30)):
    for text in programs:
        try:
            qasm2.loads(text)
            print("loaded")
        except qasm2.QASM2ParseError as error:
            print(error)
