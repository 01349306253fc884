# Writes the sample ledger into a C++ source byte for byte, CR LF line ends
# included: the program holds the text exactly as it is kept here.
# Called with -DOUTPUT=<file.cpp> -DLEDGER=<file.json>.
file(READ ${LEDGER} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from libs/reconciliation/fixtures; do not edit.\n#include \"tavrins/reconciliation/ledger.hpp\"\n\nnamespace tavrins::reconciliation {\nnamespace {\nconstexpr char kLedger[] = {${bytes}};\n}  // namespace\n\nstd::string_view reconciliation_ledger_text() { return {kLedger, sizeof kLedger}; }\n\n}  // namespace tavrins::reconciliation\n")
