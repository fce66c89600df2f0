# cmake -DINPUT=file.bin -DOUTPUT=file.inc -P BytesToInc.cmake
# Writes the bytes of INPUT as a comma-separated list for a C++ array
# initialiser, sixteen to a line.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "${bytes}\n")
