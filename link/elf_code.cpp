// ELF32 executables as m68hc11-ld writes them, read through libelf: the bytes
// of every loadable segment (PT_LOAD) at its load address, the ELF entry as the
// start. A segment's part beyond its file size (.bss) holds no bytes of the
// file and is not loaded, nor are the gaps between its sections.
#include <gelf.h>
#include <libelf.h>

#include <vector>

#include "link/code_formats.h"
#include "platform/cp437.h"

namespace {

// EM_68HC11 in elf.h; spelt out for C libraries whose elf.h predates it.
constexpr int machine68hc11 = 70;

struct ElfHandle {
    Elf* elf = nullptr;
    ~ElfHandle() {
        if (elf) elf_end(elf);
    }
};

}  // namespace

bool readElfProgram(std::string_view content, CodeMemory& memory, RecordError& error) {
    error.line = 0;
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error.reason = "ELF nicht lesbar";
        return false;
    }
    // elf_memory wants a buffer it may write to; it gets a copy of its own.
    std::vector<char> copy(content.begin(), content.end());
    ElfHandle handle;
    handle.elf = elf_memory(copy.data(), copy.size());
    if (!handle.elf || elf_kind(handle.elf) != ELF_K_ELF) {
        error.reason = "kein ELF";
        return false;
    }
    GElf_Ehdr header;
    if (!gelf_getehdr(handle.elf, &header)) {
        error.reason = "ELF-Kopf nicht lesbar";
        return false;
    }
    if (gelf_getclass(handle.elf) != ELFCLASS32 || header.e_machine != machine68hc11) {
        error.reason = "kein ELF für den 68HC11"_cp;
        return false;
    }
    if (header.e_type != ET_EXEC) {
        error.reason = "ELF nicht gebunden (m68hc11-ld)";
        return false;
    }
    std::size_t segments = 0;
    if (elf_getphdrnum(handle.elf, &segments) != 0) {
        error.reason = "ELF-Segmente nicht lesbar";
        return false;
    }
    for (std::size_t i = 0; i < segments; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(handle.elf, static_cast<int>(i), &segment)) {
            error.reason = "ELF-Segmente nicht lesbar";
            return false;
        }
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
        if (segment.p_offset > content.size() || segment.p_filesz > content.size() - segment.p_offset) {
            error.reason = "ELF-Segment reicht über das Dateiende"_cp;
            return false;
        }
        // The load address (objcopy's too): ROM-resident data copied at start-up
        // belongs where it is stored, not where it runs.
        if (segment.p_paddr > 0xFFFF) {
            error.reason = "Adresse über $FFFF"_cp;
            return false;
        }
        // m68hc11-ld lays sections with a gap between them into one segment,
        // the gap as zeros in the file. Only the allocated sections with
        // contents are loaded, each where the segment puts it (objcopy does
        // the same), so a gap never overwrites the board's memory; an ELF
        // without section headers is loaded segment by segment.
        bool sectionsFound = false;
        for (Elf_Scn* scn = elf_nextscn(handle.elf, nullptr); scn; scn = elf_nextscn(handle.elf, scn)) {
            GElf_Shdr section;
            if (!gelf_getshdr(scn, &section)) continue;
            if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS || section.sh_size == 0) continue;
            if (section.sh_offset < segment.p_offset ||
                section.sh_offset + section.sh_size > segment.p_offset + segment.p_filesz)
                continue;
            sectionsFound = true;
            uint64_t address = segment.p_paddr + (section.sh_offset - segment.p_offset);
            if (address > 0xFFFF) {
                error.reason = "Adresse über $FFFF"_cp;
                return false;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(content.data() + section.sh_offset);
            if (!placeCodeBytes(memory, static_cast<uint32_t>(address), bytes, section.sh_size, error)) return false;
        }
        if (!sectionsFound) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(content.data() + segment.p_offset);
            if (!placeCodeBytes(memory, static_cast<uint32_t>(segment.p_paddr), bytes, segment.p_filesz, error))
                return false;
        }
    }
    if (header.e_entry > 0xFFFF) {
        error.reason = "Startadresse über $FFFF"_cp;
        return false;
    }
    memory.entryAddress = static_cast<uint16_t>(header.e_entry);
    memory.entryGiven = true;
    return true;
}
