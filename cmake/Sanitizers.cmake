# Sanitizer builds (POWER_SANITIZE=address,undefined or thread) for every
# target of the project.
set(POWER_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
