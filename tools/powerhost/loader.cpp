// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <string_view>

#include "tools/powerhost/module_file.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/record.h"

namespace powerhost {
namespace {

// Opens a module with dlopen, checks its HMI record and returns either a filled Module or a
// one-line reason. load_module runs the checks from the outside in: the symbol table's view of HMI
// first, then the record's fields, then whether its page can be written, and only then stores the
// handle in it. The order matters, because each check makes the next read or write possible. enter
// is called before each stage, so that a crash can be placed in it.
LoadResult failed(std::string error) { return {std::nullopt, std::move(error)}; }

// The header check has passed, so what is left is about the file's contents
// or what it needs. The loader's text is the file's as much as its own: every
// part of it is escaped and cut, and the path it repeats is left out.
std::string dlopen_error(const std::string& path, std::string_view text) {
    constexpr std::string_view kCannotOpen = ": cannot open shared object file";
    // The loader names the object it could not open before this phrase. If that is not the
    // module's own path, it is something the module needs: "libx.so: cannot open..." is told as
    // missing dependency libx.so, and at + 2 skips the colon and space.
    if (const auto at = text.find(kCannotOpen); at != std::string_view::npos && text.substr(0, at) != path) {
        return "missing dependency " + shown(text.substr(0, at)) + " (" + shown(text.substr(at + 2)) + ")";
    }
    if (text.find("cannot dynamically load position-independent executable") != std::string_view::npos) {
        return "not a shared object: the file is a position-independent executable";
    }
    constexpr std::string_view kUndefined = "undefined symbol: ";
    if (const auto at = text.find(kUndefined); at != std::string_view::npos) {
        return "unresolved symbol " + shown(text.substr(at + kUndefined.size())) +
               " (RTLD_NOW binds every symbol at load)";
    }
    // Drops the leading path only when it matches in full and a colon and space follow.
    if (text.substr(0, path.size()) == path && text.substr(path.size(), 2) == ": ") {
        text.remove_prefix(path.size() + 2);
    }
    return "dlopen failed: " + shown(text);
}

// Passed through dl_iterate_phdr's void pointer: address goes in, the two flags come out.
struct WritableLookup {
    std::uintptr_t address = 0;
    bool found = false;
    bool writable = false;
};

// Whether a loaded segment holds the address, and whether it stays writable
// once relocation is done (RELRO turns a const record read-only).
int find_writable(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto* lookup = static_cast<WritableLookup*>(data);
    bool inside = false;
    bool is_writable = false;
    bool relro = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Compares the offset into the segment rather than an end address, which could overflow.
        // The end is exclusive, and an empty segment holds nothing.
        if (lookup->address < start || lookup->address - start >= segment.p_memsz) {
            continue;
        }
        // The RELRO range lies over part of a PT_LOAD segment, so one address can match both. The
        // loop therefore runs through all headers, and their order does not matter.
        if (segment.p_type == PT_LOAD) {
            inside = true;
            is_writable = (segment.p_flags & PF_W) != 0;
        } else if (segment.p_type == PT_GNU_RELRO) {
            relro = true;
        }
    }
    if (!inside) {
        // Zero makes dl_iterate_phdr go on to the next loaded object; the 1 below ends the walk.
        return 0;
    }
    lookup->found = true;
    lookup->writable = is_writable && !relro;
    return 1;
}

// An address that no loaded segment holds counts as not writable.
bool writable(const void* address) {
    WritableLookup lookup;
    lookup.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(find_writable, &lookup);
    return lookup.found && lookup.writable;
}

// What the symbol table says HMI is; empty when it can be a record.
std::string symbol_error(const void* hmi) {
    Dl_info info{};
    void* entry = nullptr;
    // With no symbol entry that starts exactly at hmi there is nothing to judge by, so the module
    // is not refused here and record_error decides.
    if (dladdr1(hmi, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr || info.dli_saddr != hmi) {
        return {};
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    // ELF keeps the type in the same low four bits for 32-bit and 64-bit symbols, so this macro
    // fits either form of ElfW(Sym).
    if (ELF64_ST_TYPE(symbol->st_info) == STT_FUNC) {
        return "HMI is a function, not a module record";
    }
    // Two size checks, so that the message tells a symbol too small for even the common part from
    // a plain hardware module without the power part. Either one would let later reads run past
    // the object.
    if (symbol->st_size < sizeof(hw_module_t)) {
        return "HMI is " + std::to_string(symbol->st_size) + " bytes, too small for a module record (" +
               std::to_string(sizeof(hw_module_t)) + " bytes)";
    }
    if (symbol->st_size < sizeof(power_module_t)) {
        return "HMI is " + std::to_string(symbol->st_size) + " bytes, too small for a power module record (" +
               std::to_string(sizeof(power_module_t)) + " bytes)";
    }
    return {};
}

// Returns the first mismatch, or an empty string. The tag comes first, since without it the other
// fields mean nothing, and the null test must stay ahead of strcmp.
std::string record_error(const power_module_t& hmi) {
    const hw_module_t& common = hmi.common;
    if (common.tag != HARDWARE_MODULE_TAG) {
        return "bad tag " + tag_text(common.tag) + ", expected " + tag_text(HARDWARE_MODULE_TAG);
    }
    if (common.id == nullptr) {
        return "wrong id: none, expected \"" POWER_HARDWARE_MODULE_ID "\"";
    }
    if (std::strcmp(common.id, POWER_HARDWARE_MODULE_ID) != 0) {
        return "wrong id " + quoted(common.id) + ", expected \"" POWER_HARDWARE_MODULE_ID "\"";
    }
    if (!supported_api_version(common.module_api_version)) {
        return "unsupported module API version " + version_text(common.module_api_version) +
               ", powerhost drives 0.2 and later 0.x";
    }
    // Asked before load_module stores the handle, as a write to a read-only page would end the
    // process with a signal instead of a message.
    if (!writable(&common.dso)) {
        return "HMI is read-only (a const record?): the loader writes its handle into dso";
    }
    return {};
}

}  // namespace

// The major version is the high byte and the minor the low one: 0x0002 (0.2) passes, 0x0001 (0.1)
// and 0x0100 (1.0) do not.
bool supported_api_version(std::uint16_t version) { return (version >> 8) == 0 && (version & 0xff) >= 2; }

LoadResult load_module(const std::string& given, const std::function<void(Stage)>& enter) {
    const std::string path = module_load_path(given);

    // Its constructors and indirect-function resolvers run inside dlopen.
    enter(Stage::loading);
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        // Read straight away, because a later dl call can replace or clear the message.
        const char* text = dlerror();
        return failed(dlopen_error(path, text != nullptr ? text : "unknown error"));
    }
    // For each refusal once dlopen has succeeded: it adds the handle to the result, which the
    // caller needs to unload the module. A failed dlopen has no handle and uses failed directly.
    const auto refused = [handle](std::string error) {
        LoadResult result = failed(std::move(error));
        result.refused_handle = handle;
        return result;
    };

    // A resolver runs for an indirect function looked up here, and a corrupt
    // symbol table is read here.
    enter(Stage::symbols);
    auto* hmi = static_cast<power_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    if (hmi == nullptr) {
        return refused("no HMI symbol: not a hardware module");
    }
    if (std::string error = symbol_error(hmi); !error.empty()) {
        return refused(std::move(error));
    }
    Module module;
    // Keeps the path as given, not the one made for dlopen.
    module.path = given;
    module.handle = handle;
    module.hmi = hmi;
    // These two are optional: a null from dlsym is stored as it is and does not refuse the module.
    module.touch_boost = reinterpret_cast<void (*)(std::uint32_t)>(dlsym(handle, "touch_boost"));
    module.set_interactive =
        reinterpret_cast<void (*)(power_module_t*, int)>(dlsym(handle, "set_interactive"));

    enter(Stage::record_check);
    if (std::string error = record_error(*hmi); !error.empty()) {
        return refused(std::move(error));
    }
    // The one write to the module's record, made only after every check has passed, so a refused
    // module's record is left as it was.
    hmi->common.dso = handle;
    return {module, {}};
}

}  // namespace powerhost
