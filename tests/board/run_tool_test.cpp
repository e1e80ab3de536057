// tavo-board --run: a user program headless, its output, its end and exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "board_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_session.h"

using namespace boardtest;

namespace {

ProgramRun runTool(const std::string& arguments, const std::string& input = "") {
    // A run that does not end is cut off, so that it fails here instead of hanging.
    return runProgram("timeout 60 " + buildFile("tavo-board").string() + " " + arguments, &input);
}

// A code file of the bytes at start, in a directory of this test program's own:
// in the shared temporary directory another run of the tests could rewrite
// the same name while the tool reads it.
std::string codeFile(const std::string& name, uint16_t start, const std::vector<uint8_t>& bytes) {
    static TestDirectory directory;
    std::filesystem::path path = directory.path / name;
    writeFileBytes(path, tcdFile(start, std::string(bytes.begin(), bytes.end())));
    return path.string();
}

// A source assembled by tavo-asm in a folder of its own, TAVOIO.TTX beside
// it; the code file's path ("" if it did not assemble).
std::string assembled(const std::string& name, const std::string& source) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavo_run_" + std::to_string(getpid()));
    static const struct RemovedAtExit {
        ~RemovedAtExit() { std::filesystem::remove_all(dir); }
    } removed;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::filesystem::path(TAVO_SOURCE_DIR) / "board/programs/TAVOIO.TTX", dir / "TAVOIO.TTX",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir / (name + ".TTX"), std::ios::binary) << source;
    std::string assemble = "cd " + dir.string() + " && " + buildFile("tavo-asm").string() + " " + name + ".TTX >/dev/null";
    if (std::system(assemble.c_str()) != 0) return "";
    return (dir / (name + ".TCD")).string();
}

// Echoes what the SCI receives until a full stop, then sends "!" and ends;
// BAUD as given. Nothing of TAVOIO: SCSR and SCDR alone.
std::string echoProgram(const std::string& baud) {
    return "         ORG $8000\n"
           "         LDAA #" + baud + "\n"
           "         STAA $102B\n"
           "LOOP     LDAA $102E\n"
           "         BITA #$20\n"
           "         BEQ LOOP\n"
           "         LDAB $102F\n"
           "         BSR PUT\n"
           "         CMPB #'.'\n"
           "         BNE LOOP\n"
           "         LDAB #'!'\n"
           "         BSR PUT\n"
           "         EOP\n"
           "PUT      TST $102E\n"
           "         BPL PUT\n"
           "         STAB $102F\n"
           "         RTS\n";
}

}  // namespace

TEST(RunTool, ProgramOutputAndEndOfProgram) {
    ProgramRun hello = runTool("--run " + buildFile("examples/HELLO.TCD").string());
    EXPECT_EQ(hello.exitCode, 0);
    EXPECT_EQ(hello.out, "Hallo, hier ist das TAVO-System!\r\n");
}

TEST(RunTool, BreakpointIllegalOpcodeAndUninitialisedInterruptExitTwo) {
    ProgramRun halt = runTool("--run " + buildFile("examples/HALT.TCD").string());
    EXPECT_EQ(halt.exitCode, 2);
    EXPECT_NE(halt.err.find("PC=8007  A=1234  X=1111"), std::string::npos) << halt.err;
    EXPECT_NE(halt.err.find("=bkpt"), std::string::npos) << halt.err;
    ProgramRun illegal = runTool("--run " + codeFile("tavo_ill.TCD", 0x8000, {0x01, 0x18, 0x41}));
    EXPECT_EQ(illegal.exitCode, 2);
    EXPECT_NE(illegal.err.find("PC=8001"), std::string::npos) << illegal.err;
    // TMSK2 = TOI, CLI, BRA *: nobody handles the timer overflow.
    ProgramRun interrupt = runTool("--run " + codeFile("tavo_int.TCD", 0x8000, {0x86, 0x80, 0xB7, 0x10, 0x24, 0x0E, 0x20, 0xFE}));
    EXPECT_EQ(interrupt.exitCode, 2);
    EXPECT_NE(interrupt.err.find("Interrupt"), std::string::npos) << interrupt.err;
}

// Only an interrupt whose pseudo-vector holds no JMP ends the run; one with
// its JMP runs its handler and the program goes on to the cycle limit. The
// same with --trace, which runs one instruction at a time.
TEST(RunTool, InterruptEndsTheRunOnlyWhereNoJumpHandlesIt) {
    // TMSK2 = TOI, CLI, BRA *: the timer overflows every 65536 cycles.
    std::string unhandled = codeFile("tavo_tof.TCD", 0x8000, {0x86, 0x80, 0xB7, 0x10, 0x24, 0x0E, 0x20, 0xFE});
    // The same after a JMP $8012 into TOF's slot $00D0; the handler clears TOF.
    std::string handled = codeFile("tavo_tof_jmp.TCD", 0x8000,
                                   {0x86, 0x7E, 0x97, 0xD0, 0xCE, 0x80, 0x12, 0xDF, 0xD1, 0x86, 0x80, 0xB7,
                                    0x10, 0x24, 0x0E, 0x20, 0xFE, 0x01, 0x86, 0x80, 0xB7, 0x10, 0x25, 0x3B});
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"--run " + unhandled, 2, "nicht initialisierter Interrupt\nPC=00D0"},
        {"--run " + unhandled + " --trace", 2, "nicht initialisierter Interrupt\nPC=00D0"},
        {"--run " + handled + " --max-cycles 140000", 3, "Zyklengrenze erreicht\nPC=80"},
        {"--run " + handled + " --max-cycles 140000 --trace", 3, "Zyklengrenze erreicht\nPC=80"},
    };
    for (const Case& c : cases) {
        ProgramRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments;
        if (c.arguments.find("--trace") != std::string::npos && c.exitCode == 3) {
            EXPECT_NE(run.err.find("8014: B7 10 25"), std::string::npos) << "the handler ran";
        }
    }
}

// A jump into memory the program never wrote: external RAM powers up holding
// $41, an undefined opcode, so the run stops there at once (exit 2). Filled with
// $00 instead, it meets TEST, which in the monitor's special test mode hangs a
// real chip until reset: exit 4 and a message with its address.
TEST(RunTool, UnwrittenMemoryTrapsAndTestEndsTheRun) {
    std::string jump = codeFile("tavo_jump.TCD", 0x8000, {0x7E, 0x90, 0x00});  // JMP $9000
    ProgramRun trapped = runTool("--run " + jump);
    EXPECT_EQ(trapped.exitCode, 2);
    EXPECT_NE(trapped.err.find("Illegaler Opcode"), std::string::npos) << trapped.err;
    EXPECT_NE(trapped.err.find("PC=9000"), std::string::npos) << trapped.err;
    ProgramRun test = runTool("--run " + jump + " --fill 00 --max-cycles 100000");
    EXPECT_EQ(test.exitCode, 4);
    EXPECT_NE(test.err.find("TEST-Befehl bei $9000"), std::string::npos) << test.err;
    ProgramRun dump = runTool("--run " + jump + " --fill E7 --max-cycles 50 --dump A000:2");
    EXPECT_NE(dump.out.find("A000: E7 E7"), std::string::npos) << dump.out;
    EXPECT_EQ(runTool("--run " + jump + " --fill 100").exitCode, 2) << "not a byte";
}

// The crystal sets E and every rate with it: HELLO talks at BAUD $30 at any
// crystal; a crystal outside what the F1 runs at is refused.
TEST(RunTool, CrystalOptionRunsTheBoardAtThatClock) {
    for (const char* crystal : {"2000000", "4000000", "8000000"}) {
        ProgramRun hello = runTool("--run " + buildFile("examples/HELLO.TCD").string() + " --crystal " + crystal);
        EXPECT_EQ(hello.exitCode, 0) << crystal;
        EXPECT_EQ(hello.out, "Hallo, hier ist das TAVO-System!\r\n") << crystal;
    }
    for (const char* bad : {"0", "999999", "20000001", "8MHz"}) {
        ProgramRun refused = runTool("--run " + buildFile("examples/HELLO.TCD").string() + " --crystal " + bad);
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_NE(refused.err.find("--crystal"), std::string::npos) << refused.err;
    }
}

TEST(RunTool, CycleLimitTraceKeysAndDump) {
    // LDAA #$AB, STAA $8100, BRA *
    std::string loop = codeFile("tavo_loop.TCD", 0x8000, {0x86, 0xAB, 0xB7, 0x81, 0x00, 0x20, 0xFE});
    ProgramRun limited = runTool("--run " + loop + " --max-cycles 1000 --dump 8100:2 --trace");
    EXPECT_EQ(limited.exitCode, 3);
    EXPECT_NE(limited.out.find("8100: AB 41"), std::string::npos) << limited.out;  // the power-up fill after it
    EXPECT_NE(limited.err.find("8000: 86 AB"), std::string::npos);
    EXPECT_NE(limited.err.find("LDAA"), std::string::npos);
    // INCH twice from standard input, each key printed with OUTCH, then EOP.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tavo_keys_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::filesystem::path(TAVO_SOURCE_DIR) / "board/programs/TAVOIO.TTX", dir / "TAVOIO.TTX",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir / "KEYS.TTX", std::ios::binary)
        << "         ORG $8000\r\nSTART    JSR INCH\r\n         JSR OUTCH\r\n         JSR INCH\r\n"
           "         JSR OUTCH\r\n         EOP\r\n         INCL TAVOIO.TTX\r\n";
    std::string assemble = "cd " + dir.string() + " && " + buildFile("tavo-asm").string() + " KEYS.TTX >/dev/null";
    ASSERT_EQ(std::system(assemble.c_str()), 0);
    ProgramRun keys = runTool("--run " + (dir / "KEYS.TCD").string(), "ok");
    EXPECT_EQ(keys.exitCode, 0);
    EXPECT_EQ(keys.out, "ok");
    std::filesystem::remove_all(dir);
}

TEST(RunTool, CycleLimitHoldsAfterThePrescalerIsSetEarly) {
    // LDAA #$02, STAA $1024 (TMSK2: E/8, a few cycles after power-up), BRA *
    std::string program = codeFile("tavo_pr.TCD", 0x8000, {0x86, 0x02, 0xB7, 0x10, 0x24, 0x20, 0xFE});
    ProgramRun limited = runTool("--run " + program + " --max-cycles 1000000");
    EXPECT_EQ(limited.exitCode, 3) << limited.err;
    EXPECT_NE(limited.err.find("Zyklengrenze"), std::string::npos) << limited.err;
}

TEST(RunTool, MalformedNumbersAreRefusedNotReadAsZero) {
    std::string program = codeFile("tavo_run_args.tcd", 0x8100, {0x4E});
    for (const char* arguments : {" --max-cycles abc", " --max-cycles 10x", " --dump 8100", " --dump 81G0:2",
                                  " --dump 8100:", " --dump 10000:1", " --max-cycles '$10'",
                                  " --max-cycles 0x10"}) {
        SCOPED_TRACE(arguments);
        ProgramRun result = runTool("--run " + program + arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("Aufruf: tavo-board"), std::string::npos);
    }
    std::filesystem::remove(program);
}

TEST(RunTool, GnuProgramAsSRecordsHexAndElfRunsFromItsEntry) {
    if (std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils-m68hc1x not installed";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tavo_gnu_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // OUTCH before the entry, the text in a section of its own after a gap.
    std::ofstream(dir / "p.s") << " .sect .text\noutch: ldab 0x102e\n bitb #0x80\n beq outch\n staa 0x102f\n"
                                  "echo: ldab 0x102e\n bitb #0x20\n beq echo\n ldab 0x102f\n rts\n"
                                  " .globl _start\n_start: ldx #msg\nloop: ldaa 0,x\n beq done\n bsr outch\n inx\n"
                                  " bra loop\ndone: .byte 0x4e\n .sect .data\nmsg: .asciz \"Hallo GNU\"\n";
    std::ofstream(dir / "p.ld") << "ENTRY(_start)\nSECTIONS {\n .text 0x8000 : { *(.text) }\n .data 0x8100 : { *(.data) }\n}\n";
    std::string build = "cd " + dir.string() + " && m68hc11-as -o p.o p.s && m68hc11-ld -T p.ld -o p.elf p.o 2>/dev/null"
                        " && m68hc11-objcopy -O srec p.elf p.s19 && m68hc11-objcopy -O ihex p.elf p.hex";
    ASSERT_EQ(std::system(build.c_str()), 0);
    for (const char* name : {"p.s19", "p.hex", "p.elf"}) {
        SCOPED_TRACE(name);
        // The gap between the sections keeps what external RAM powered up with.
        ProgramRun result = runTool("--run " + (dir / name).string() + " --dump 8020:4");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "Hallo GNU8020: F7 4E 41 41\n");
    }
    std::filesystem::remove_all(dir);
}

// --trace names the instruction's address and its target where the symbol
// file beside the code file knows them; the stop report too.
TEST(RunTool, TraceNamesAddressAndTarget) {
    std::string code = codeFile("tavo_names.TCD", 0x8000, {0x86, 0x41, 0x20, 0x00, 0x4B, 0x01});
    std::filesystem::path symbols = std::filesystem::path(code).replace_extension(".SYM");
    std::ofstream(symbols, std::ios::binary) << "8000 START\r\n8004 HALT\r\n";
    ProgramRun traced = runTool("--run " + code + " --trace");
    std::filesystem::remove(symbols);
    EXPECT_EQ(traced.exitCode, 2);
    EXPECT_NE(traced.err.find("LDAA    #$41"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("  0  START:\n"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("BRA     $8004"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("  2  HALT\n"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("=bkpt   #$01                   K.     HALT:\n"), std::string::npos) << traced.err;
}

// The trace and the stop report are UTF-8, as every other line of the tools:
// the character column's $80 is a Ç of two bytes, and the columns after it stay.
TEST(RunTool, TraceAndStopReportAreUtf8) {
    // LDX #$8000, then $18 $80 (no instruction of page 2)
    std::string code = codeFile("tavo_utf8.TCD", 0x8000, {0xCE, 0x80, 0x00, 0x18, 0x80});
    ProgramRun traced = runTool("--run " + code + " --trace");
    EXPECT_EQ(traced.exitCode, 2);
    EXPECT_NE(traced.err.find("LDX     #$8000                 .\u00C7.       PC=8000"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("\n8003: 18 80 "), std::string::npos) << traced.err;
    EXPECT_EQ(traced.err.find('\x80'), std::string::npos) << traced.err;
}

// --raw: the SCI as a plain wire. Standard input reaches the receiver at the
// speed the program set (9615 and 1200 baud), what it sends comes out, the
// last characters too, which are still in the transmitter at EOP or at the
// cycle limit; at the end of the input the line stays idle.
TEST(RunTool, RawLineCarriesInputAndOutputAtTheProgramsSpeed) {
    std::string echo = assembled("ECHO", echoProgram("$30"));
    std::string slowEcho = assembled("SLOWECHO", echoProgram("$33"));
    // Two characters, then an endless loop: both still in the transmitter at the limit.
    std::string twice = assembled("TWICE", "         ORG $8000\n         LDAB #'O'\n         BSR PUT\n"
                                           "         LDAB #'K'\n         BSR PUT\nSTAY     BRA STAY\n"
                                           "PUT      TST $102E\n         BPL PUT\n         STAB $102F\n         RTS\n");
    ASSERT_FALSE(echo.empty() || slowEcho.empty() || twice.empty());
    struct Case {
        std::string arguments, input, out;
        int exitCode;
    };
    const Case cases[] = {
        {"--run " + echo + " --raw", "hallo.", "hallo.!", 0},
        {"--run " + slowEcho + " --raw", "ab.", "ab.!", 0},
        {"--run " + echo + " --raw --max-cycles 400000", "hal", "hal", 3},
        {"--run " + twice + " --raw --max-cycles 100", "", "OK", 3},
        // Without --raw the same line speaks host mode: the echo comes back as its input.
        {"--run " + twice + " --max-cycles 100", "", "OK", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

// Host mode: characters a program sends without waiting for their echo reach
// the PC after EOP too; a key request after the end of the input ends the
// run with an exit code of its own instead of a 0 for every key.
TEST(RunTool, HostModeLosesNothingAtTheEndAndStopsAtTheEndOfInput) {
    std::string unechoed = assembled("UNECHOED", "         ORG $8000\n         LDAA #'A'\n         JSR OUTCH\n"
                                                 "         LDAA #'B'\n         JSR IOPUT\n         LDAA #'C'\n"
                                                 "         JSR IOPUT\n         EOP\n         INCL TAVOIO.TTX\n");
    std::string keys = assembled("KEYS2", "         ORG $8000\n         JSR INCH\n         JSR OUTCH\n"
                                          "         JSR INCH\n         JSR OUTCH\n         EOP\n"
                                          "         INCL TAVOIO.TTX\n");
    ASSERT_FALSE(unechoed.empty() || keys.empty());
    ProgramRun all = runTool("--run " + unechoed);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, "ABC");
    for (const char* input : {"x", ""}) {
        ProgramRun ended = runTool("--run " + keys, input);
        EXPECT_EQ(ended.exitCode, 5) << input;
        EXPECT_EQ(ended.out, input);
        EXPECT_NE(ended.err.find("Eingabe zu Ende, das Programm wartet auf eine Taste\nPC="), std::string::npos)
            << ended.err;
    }
}

// --timeout: the wall clock ends a run that would not end (its own exit
// code), also one whose chip has stopped its clocks; a time that is no
// number of seconds is refused.
TEST(RunTool, TimeLimitEndsAnEndlessRun) {
    std::string endless = codeFile("tavo_endless.TCD", 0x8000, {0x20, 0xFE});  // BRA *
    for (const char* seconds : {"0.3", "0,3"}) {
        ProgramRun run = runTool("--run " + endless + " --timeout " + seconds);
        EXPECT_EQ(run.exitCode, 6) << seconds;
        EXPECT_NE(run.err.find("Zeitgrenze von 0.3 s erreicht\nPC=8000"), std::string::npos) << run.err;
    }
    for (const char* bad : {"0", "abc", "-1", "1.", ".", "1.2.3", "2s"}) {
        ProgramRun refused = runTool("--run " + endless + " --timeout " + bad);
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_NE(refused.err.find("Aufruf: tavo-board"), std::string::npos) << bad;
    }
}

// The chip as URLADER leaves it for a program: OC5 drives PA3 high, so XIRQ
// is high and a program may clear X at once (CLRA, TAP).
TEST(RunTool, StartsOnTheChipAsUrladerLeavesIt) {
    ProgramRun cleared = runTool("--run " + codeFile("tavo_clrx.TCD", 0x8000, {0x4F, 0x06, 0x01, 0x4E}) +
                                 " --dump 1020:1");
    EXPECT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "1020: 03\n") << "TCTL1: OC5 sets its pin";
    ProgramRun ports = runTool("--run " + codeFile("tavo_ddra.TCD", 0x8000, {0x4E}) + " --dump 1001:1");
    EXPECT_EQ(ports.out, "1001: 08\n") << "DDRA: PA3 an output";
}

// STOP with S clear: the clocks stop until an interrupt, and nothing raises
// one here, so the run stays at the instruction after STOP until its limit;
// what was sent before goes out. With S set STOP runs on.
TEST(RunTool, StopHaltsTheChipUntilTheLimit) {
    // 'S' to the SCI, then TPA, ANDA #$7F, TAP (S clear), STOP, EOP.
    std::vector<uint8_t> stopping = {0xC6, 'S', 0xF7, 0x10, 0x2F, 0x07, 0x84, 0x7F, 0x06, 0xCF, 0x4E};
    std::string program = codeFile("tavo_stop.TCD", 0x8000, stopping);
    ProgramRun limited = runTool("--run " + program + " --raw --max-cycles 1000000");
    EXPECT_EQ(limited.exitCode, 3);
    EXPECT_EQ(limited.out, "S");
    EXPECT_NE(limited.err.find("Zyklengrenze erreicht (STOP: die Takte stehen)\nPC=800A"), std::string::npos)
        << limited.err;
    ProgramRun timed = runTool("--run " + program + " --raw --timeout 0.3");
    EXPECT_EQ(timed.exitCode, 6);
    EXPECT_NE(timed.err.find("(STOP: die Takte stehen)"), std::string::npos) << timed.err;
    stopping[7] = 0xFF;  // ANDA #$FF: S stays set
    ProgramRun runsOn = runTool("--run " + codeFile("tavo_nostop.TCD", 0x8000, stopping) + " --raw");
    EXPECT_EQ(runsOn.exitCode, 0) << runsOn.err;
    EXPECT_EQ(runsOn.out, "S");
}
