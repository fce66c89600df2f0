// Wires a machine, a front end and the program together.
#include "machine/Machine.h"
#include "shell/Program.h"

int main() {
    machine::Config config;
    machine::Machine pc(config);
    platform::Attach(&pc);
    pc.LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
    return 0;
}
