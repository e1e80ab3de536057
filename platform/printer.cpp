#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/safe_replace.h"

namespace {

bool openPrinter(Printer& printer) {
    const std::string& target = printer.target.empty() ? printer.defaultTarget : printer.target;
    if (target.empty()) return false;
    if (target[0] == '|') {
        // The user named a command that prints; running it is the point. A
        // command that ends before reading everything must not end us.
        signal(SIGPIPE, SIG_IGN);
        // Its own messages would write over the full-screen display (which
        // would show them until the next redraw); a printer says nothing here.
        std::string command = "exec >/dev/null 2>&1; ";
        command += target.c_str() + 1;
        printer.pipe = popen(command.c_str(), "w");
        return printer.pipe != nullptr;
    }
    printer.fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    return printer.fd >= 0;
}

// Straight to the file or command; false when that failed.
bool writeOut(Printer& printer, const char* bytes, std::size_t count) {
    if (printer.file) {
        if (writeSafeReplace(*printer.file, bytes, count)) return true;
        printer.error = printer.file->error;
        return false;
    }
    if (printer.pipe) return std::fwrite(bytes, 1, count, printer.pipe) == count && std::fflush(printer.pipe) == 0;
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(printer.fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            printer.error = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void flushPrinter(Printer& printer) {
    std::size_t count = printer.buffered;
    printer.buffered = 0;
    if (printer.failed || count == 0) return;
    if (!writeOut(printer, printer.buffer.get(), count)) printer.failed = true;
}

void printBytes(Printer& printer, std::string_view bytes) {
    if (printer.failed || bytes.empty()) return;
    if (printer.fd < 0 && !printer.pipe && !printer.file && !openPrinter(printer)) {
        printer.error = errno;
        printer.failed = true;
        return;
    }
    if (!printer.buffer) printer.buffer = std::make_unique<char[]>(printerBufferBytes);
    if (bytes.size() > printerBufferBytes - printer.buffered) {
        flushPrinter(printer);
        if (bytes.size() > printerBufferBytes) {
            if (!printer.failed && !writeOut(printer, bytes.data(), bytes.size())) printer.failed = true;
            return;
        }
    }
    std::memcpy(printer.buffer.get() + printer.buffered, bytes.data(), bytes.size());
    printer.buffered += bytes.size();
}

void printLine(Printer& printer, std::string_view text) {
    printBytes(printer, text);
    printBytes(printer, "\r\n");
}

void closePrinter(Printer& printer) {
    flushPrinter(printer);
    if (printer.pipe) pclose(printer.pipe);
    if (printer.fd >= 0) close(printer.fd);
    printer.pipe = nullptr;
    printer.fd = -1;
    printer.failed = false;
}
