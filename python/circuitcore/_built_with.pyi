# The build writes _built_with.py (CMakeLists.txt); this is its shape, so that the package type
# checks from a clone before any build.
VERSION: str
TORCH_VERSION: str
