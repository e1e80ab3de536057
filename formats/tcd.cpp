/*
 * Holds a program's code as a chain of arena blocks and converts it to and from the record file.
 * Bytes are appended at the end, positions marked on the way can be patched later, and the writer
 * then walks the chain once. Reading goes the other way through imageFromTcdBytes, which rebuilds
 * the same chain. Every part relies on one rule: all blocks before lastBlock are full, and
 * fillCount describes lastBlock alone. An image must go through initCodeImage before its first
 * append.
 */
#include "formats/tcd.h"

#include <algorithm>
#include <cstring>

#include "formats/code_reading.h"
#include "platform/arena.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace {

std::string_view cutName(std::string_view name) { return name.substr(0, std::min(name.size(), maxDosNameLength)); }

// A new empty block linked after the last one (or as the first).
bool appendBlock(CodeImage& image, Arena& arena) {
    // The block is obtained before any link changes, so on failure the chain and fillCount are as
    // they were.
    CodeBlock* block = arenaNew<CodeBlock>(arena);
    if (!block) {
        image.outOfMemory = true;
        return false;
    }
    if (image.lastBlock) image.lastBlock->next = block;
    else image.firstBlock = block;
    image.lastBlock = block;
    // From here on the previous block counts as 512 bytes, whatever it held, so a block may be
    // added only when the last one is full or there is none.
    image.fillCount = 0;
    return true;
}

// The block a position refers to and the index in it, with index 512 and the
// "no block yet" position turned into byte 0 of the block that follows.
bool resolvePosition(const CodeImage& image, CodePosition position, CodeBlock*& block, int& index) {
    block = position.block;
    index = position.index;
    if (!block) {
        block = image.firstBlock;
    } else if (index >= codeBlockBytes) {
        block = block->next;
        index -= codeBlockBytes;
    }
    // False when the marked place lies in a block that was never appended; the patch functions
    // then do nothing.
    return block != nullptr;
}

}  // namespace

void initCodeImage(CodeImage& image) {
    image.firstBlock = nullptr;
    image.lastBlock = nullptr;
    // A full count without a block sends the first append to the slow path, which makes a block;
    // the inline path would otherwise write through a null lastBlock.
    image.fillCount = codeBlockBytes;
    image.byteCount = 0;
    image.reachedTop = false;
    image.addressWrapped = false;
    image.outOfMemory = false;
}

bool appendCodeByteSlowly(CodeImage& image, Arena& arena, uint8_t byte, uint16_t& address) {
    // Room is secured before anything else changes, so a failed append leaves the address and the
    // counts alone.
    if (image.fillCount >= codeBlockBytes && !appendBlock(image, arena)) return false;
    // Wrapping needs two successive bytes, FFFF and then 0000; a program that merely starts at
    // 0000 does not set the flag. This must be tested before reachedTop is overwritten for the
    // present byte.
    if (address == 0x0000 && image.reachedTop) image.addressWrapped = true;
    image.reachedTop = address == 0xFFFF;
    image.lastBlock->data[image.fillCount++] = byte;
    ++address;
    ++image.byteCount;
    return true;
}

CodePosition markCodePosition(const CodeImage& image) {
    // The position is that of the next byte to be appended, so it has to be taken before the
    // placeholder is written. After exactly 512 bytes it is index 512 of the full block, which
    // later resolves to byte 0 of the next.
    return CodePosition{image.lastBlock, image.lastBlock ? image.fillCount : uint16_t{0}};
}

void patchCodeByte(CodeImage& image, uint8_t byte, CodePosition position) {
    CodeBlock* block;
    int index;
    if (resolvePosition(image, position, block, index)) block->data[index] = byte;
}

void patchCodeWord(CodeImage& image, uint16_t word, CodePosition position) {
    CodeBlock* block;
    int index;
    if (!resolvePosition(image, position, block, index)) return;
    block->data[index] = static_cast<uint8_t>(word >> 8);
    // A word may straddle two blocks: at index 511 the high byte goes into data[511] and the low
    // byte into data[0] of the next block.
    if (index + 1 < codeBlockBytes) {
        block->data[index + 1] = static_cast<uint8_t>(word);
    } else if (block->next) {
        block->next->data[0] = static_cast<uint8_t>(word);
    }
}

uint32_t imageBytesHeld(const CodeImage& image) {
    // Counted from the chain rather than from byteCount, which may differ in an image read from a
    // file. Three blocks with a fillCount of 100 give 512 + 512 + 100 = 1124.
    uint32_t held = 0;
    for (const CodeBlock* block = image.firstBlock; block; block = block->next)
        held += block == image.lastBlock ? image.fillCount : codeBlockBytes;
    return held;
}

uint8_t codeImageByte(const CodeImage& image, uint32_t index) {
    const CodeBlock* block = image.firstBlock;
    // Each call walks from the first block, so for long stretches codeImageBytes is the cheaper
    // way.
    while (block && index >= static_cast<uint32_t>(codeBlockBytes)) {
        block = block->next;
        index -= codeBlockBytes;
    }
    if (!block) return 0;
    // Bytes of the last block from fillCount on are not part of the image, whatever they contain.
    if (block == image.lastBlock && index >= image.fillCount) return 0;
    return block->data[index];
}

std::string codeImageBytes(const CodeImage& image, uint32_t count) {
    // Filled with zeros first, so bytes the image lacks need no further step.
    std::string bytes(count, '\0');
    uint32_t done = 0;
    for (const CodeBlock* block = image.firstBlock; block && done < count; block = block->next) {
        uint32_t inBlock = block == image.lastBlock ? image.fillCount : codeBlockBytes;
        uint32_t take = std::min(inBlock, count - done);
        std::memcpy(bytes.data() + done, block->data, take);
        done += take;
    }
    return bytes;
}

bool writeCodeFile(const CodeImage& image, Console& console, const DosFiles& files, std::string_view dosName,
                   std::string* failureText) {
    DosFile file;
    auto fail = [&](std::string_view message) {
        writeLine(console, message);
        if (failureText) failureText->assign(message);
        return false;
    };
    if (!createDosFileReplacing(files, cutName(dosName), file)) return fail("File kann nicht geöffnet werden"_cp);
    file.replacing.flushToDisk = false;  // derived data: the next run makes it again

    uint8_t header[codeRecordBytes] = {};
    // Low byte first, unlike the words patched into the code: start 8000 hex with 300 bytes gives
    // 00 80 2C 01.
    header[0] = static_cast<uint8_t>(image.startAddress);
    header[1] = static_cast<uint8_t>(image.startAddress >> 8);
    header[2] = static_cast<uint8_t>(image.byteCount);
    header[3] = static_cast<uint8_t>(image.byteCount >> 8);
    bool ok = writeDosFile(file, header, sizeof header);
    // Full blocks go out whole, four records each. The last block is left for the step below
    // because it may be partly filled.
    for (const CodeBlock* block = image.firstBlock; ok && block && block != image.lastBlock; block = block->next)
        ok = writeDosFile(file, block->data, codeBlockBytes);
    if (ok && image.lastBlock) {
        // The last record is filled up to 128 bytes; what stands beyond the
        // byte count has no meaning, so it is written as zeros.
        uint8_t tail[codeBlockBytes] = {};
        std::memcpy(tail, image.lastBlock->data, image.fillCount);
        // Rounded up to whole records: a fillCount of 300 gives (300 + 127) / 128 = 3 records, 384
        // bytes.
        std::size_t records = (image.fillCount + codeRecordBytes - 1) / codeRecordBytes;
        ok = writeDosFile(file, tail, records * codeRecordBytes);
    }
    // The commit is tried only when every write succeeded. A failed write and a failed commit both
    // end in abandoning the new file.
    if (!ok || !commitDosFile(file)) {
        abandonDosFile(file);
        return fail("Schreibfehler");
    }
    return true;
}

std::string codeFileNameFor(std::string_view textFileName) {
    // The extension of the file's own name is replaced (PROG.TTX, PROG.AS ->
    // PROG.TCD); a name without one gets it. Cutting three characters blindly
    // would turn C:\WORK\AB into C:\WORKTCD, a file in another directory.
    std::size_t nameStart = textFileName.find_last_of("\\:");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    // Only the last dot counts, and only behind the directory: PROG.OLD.TTX becomes PROG.OLD.TCD,
    // and C:\WORK.1\PROG becomes C:\WORK.1\PROG.TCD.
    std::size_t dot = textFileName.find_last_of('.');
    std::string name(dot != std::string_view::npos && dot >= nameStart ? textFileName.substr(0, dot) : textFileName);
    // A name kept in lower case (dup.ttx beside DUP.TTX) gets its code file in
    // lower case too, so that it is not the twin's.
    std::string_view stem = std::string_view(name).substr(nameStart);
    bool lower = std::any_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                 std::none_of(stem.begin(), stem.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    name += lower ? ".tcd" : ".TCD";
    return std::string(cutName(name));
}

bool imageFromTcdBytes(std::string_view content, CodeImage& image, Arena& arena, std::string& failureText) {
    initCodeImage(image);
    if (content.size() < static_cast<std::size_t>(codeRecordBytes)) {
        failureText = "Lesefehler";
        return false;
    }
    auto byteAt = [&](std::size_t i) { return static_cast<uint8_t>(content[i]); };
    image.startAddress = static_cast<uint16_t>(byteAt(0) | byteAt(1) << 8);
    // The division drops an incomplete record and the 1 taken off is the header: 500 bytes are 3
    // whole records, so 2 data records or 256 bytes are held. A file with the header alone gives
    // an image without blocks.
    std::size_t held = (content.size() / codeRecordBytes - 1) * codeRecordBytes;
    for (std::size_t at = codeRecordBytes; at < codeRecordBytes + held; at += codeBlockBytes) {
        if (!appendBlock(image, arena)) {
            failureText = "Speicher voll";
            return false;
        }
        // Only the last round can take less than 512 bytes, which keeps all earlier blocks full as
        // the chain requires.
        std::size_t take = std::min<std::size_t>(codeBlockBytes, codeRecordBytes + held - at);
        std::memcpy(image.lastBlock->data, content.data() + at, take);
        image.fillCount = static_cast<uint16_t>(take);
    }
    // Every data record is held; the header's count says how many bytes are meant.
    image.byteCount = static_cast<uint16_t>(byteAt(2) | byteAt(3) << 8);
    return true;
}

std::string tcdFileBytes(uint16_t start, std::string_view run) {
    std::string file(codeRecordBytes, '\0');
    file[0] = static_cast<char>(start);
    file[1] = static_cast<char>(start >> 8);
    file[2] = static_cast<char>(run.size());
    file[3] = static_cast<char>(run.size() >> 8);
    file += run;
    // The run is rounded up to whole records behind the header: 300 bytes make 128 + 384 = 512. An
    // empty run leaves the header alone.
    file.resize(codeRecordBytes + (run.size() + codeRecordBytes - 1) / codeRecordBytes * codeRecordBytes, '\0');
    return file;
}

bool readCodeFile(CodeImage& image, Arena& arena, Console& console, const DosFiles& files, std::string_view dosName) {
    std::string_view name = cutName(dosName);
    DosFile file;
    if (!openDosFileRead(files, name, file)) {
        std::string message = "File ";
        message += name;
        message += " nicht vorhanden";
        writeLine(console, message);
        return false;
    }
    // Done only once the file is open: a missing file leaves the image as it was, while a failed
    // read leaves it without blocks.
    initCodeImage(image);
    ReadBreak stop = escapeBreak(console);
    std::string_view content;
    std::string failure;
    // The content is decoded only if reading succeeded. Whichever step fails puts its reason into
    // failure, so one message is written after the file has been closed.
    bool ok = readWholeFile(file, arena, stop, content, failure) && imageFromTcdBytes(content, image, arena, failure);
    (void)closeDosFile(file);
    if (!ok) writeLine(console, failure);
    return ok;
}
