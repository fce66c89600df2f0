#pragma once
// The program in process (support/ProgramPc.h) on an image in drive A,
// started as from DOS, with drive A selected: a service runs until the
// test's keys are used up, while the test may stand in for DOS functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/ProgramState.h"
#include "shell/ReturnToMenu.h"
#include "shell/StartUp.h"
#include "support/ProgramPc.h"

namespace fstest {

class InProcess {
public:
    explicit InProcess(const std::string& image, const std::string& printer = "") {
        qbtest::ProgramPc::Options options;
        options.config.drives = {machine::DriveSpec{'A', {image}}};
        if (!printer.empty()) options.config.printerPath = printer;
        options.colour = true;
        options.typeAhead = false;
        pc_ = std::make_unique<qbtest::ProgramPc>(options);
        started_ = quenbrix::StartUp() == quenbrix::StartResult::Run;
        quenbrix::ProgramState& s = quenbrix::State();
        s.selectedDrive = 0;
        s.selectedDriveLetter = 'A';
        s.selectedPath[5] = 'A';
    }

    bool started() const { return started_; }
    qbtest::ProgramPc& pc() { return *pc_; }

    // Runs `service` until it returns, the keys run out or it is abandoned.
    void Run(void (*service)()) {
        try {
            service();
        } catch (const qbtest::OutOfKeys&) {
        } catch (const quenbrix::ReturnToMenuSignal&) {
        }
    }

private:
    std::unique_ptr<qbtest::ProgramPc> pc_;
    bool started_ = false;
};

}  // namespace fstest
