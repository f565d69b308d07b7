// The program entry.
#include "shell/shell.h"

int main(int argc, char** argv) { return qm4::shell::main(argc, argv); }
