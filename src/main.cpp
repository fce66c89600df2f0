// Quenbrix: reads the command line and runs the program on its virtual PC.
#include <iostream>

#include "app/App.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    app::ParseOutcome outcome = app::ParseCommandLine(argc, argv);
    if (!outcome.run) {
        if (!outcome.output.empty()) std::cout << outcome.output;
        if (!outcome.error.empty()) std::cerr << outcome.error << "\n";
        return outcome.exitCode;
    }
    return app::Run(outcome.options);
}
