# Sources compiled on their own in a unity build (cmake/kv.cmake).
set(KV_OWN_UNITS
  # Each the one caller of an outside library that a program linking the library
  # may leave out: in a batch, a program that needs a neighbour of theirs would
  # load the card readers' or the web library too (the launcher loads neither).
  src/platform/devices/smartcard.cpp
  src/platform/network/https.cpp
)
