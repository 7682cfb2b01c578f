// Locating and starting the child: the command word with .com, .exe and .bat tried
// in turn, the search along PATH, and batch files run through COMSPEC.
#include "run/command_line.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr uint16_t max_tail = 125;
constexpr uint16_t max_path_element = 257;  // an element of 258 characters or more ends the search
constexpr uint16_t max_joined_path = 259;   // directory and command word together stay below 260
// 259 + 4 + 1 = 264: try_program adds the extension in the caller's own buffer, so every name
// passed to it needs this spare room.
constexpr uint16_t path_buffer_size = max_joined_path + 4 + 1;  // room for an extension and a NUL

// The search goes on after `missing`, while `failed` ends it, except for a network directory in
// PATH.
enum class outcome { started, missing, failed };

struct child_words {
    int argc;
    char** words;
    int command_position;
};

bool is_slash(char c) { return c == '\\' || c == '/'; }

const char* file_name_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (is_slash(*p)) part = p + 1;
    }
    return part;
}

const char* first_dot(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '.') return text;
    }
    return nullptr;
}

// Compares five characters, the NUL included, so ".batx" does not match and a shorter extension
// stops the loop at its own end. The first dot counts: "a.b.bat" is not a batch name.
bool is_batch_name(const char* file_part) {
    const char* dot = first_dot(file_part);
    if (dot == nullptr) return false;
    const char bat[] = ".bat";
    for (int i = 0; i < 5; ++i) {
        if (fold_letter(dot[i]) != bat[i]) return false;
    }
    return true;
}

// Appends `text` at tail[*length]; false when the tail would pass 125 characters.
bool append_to_tail(char* tail, uint16_t* length, const char* text) {
    for (; *text != '\0'; ++text) {
        if (*length >= max_tail) return false;
        tail[(*length)++] = *text;
    }
    tail[*length] = '\0';
    return true;
}

bool append_parameters(char* tail, uint16_t* length, const child_words& child) {
    for (int i = child.command_position + 1; i < child.argc; ++i) {
        // Each word gets a blank in front, so the parameters "a" and "b" give " a b", the first
        // blank included.
        if (!append_to_tail(tail, length, " ") || !append_to_tail(tail, length, child.words[i])) return false;
    }
    return true;
}

outcome launch(const char* path, bool batch, const child_words& child, int16_t* result) {
    char tail[max_tail + 1] = "";
    uint16_t length = 0;
    const char* program = path;
    if (batch) {
        program = environment_value("COMSPEC");
        if (program == nullptr) return outcome::failed;
        uint16_t path_length = text_length(path);
        char without_extension[path_buffer_size];
        // A batch path ends in a four-character extension, found by is_batch_name or added by
        // try_program, so the subtraction cannot go below 0: "c:\run.bat" has 10 characters and
        // keeps 6, "c:\run".
        text_copy_cut(without_extension, path, static_cast<uint16_t>(path_length - 4));
        if (!append_to_tail(tail, &length, "/c ") || !append_to_tail(tail, &length, without_extension)) {
            return outcome::failed;
        }
    }
    // Checked before anything is started: a tail that is too long is an error and is never cut.
    if (!append_parameters(tail, &length, child)) return outcome::failed;
    bool missing = false;
    int32_t word = execute_program(program, tail, &missing);
    if (word >= 0) {
        *result = static_cast<int16_t>(word);
        return outcome::started;
    }
    // A batch file that exists is not a missing file, even when its interpreter is.
    return missing && !batch ? outcome::missing : outcome::failed;
}

// Step 1 of the search: the name as it stands, or with .com, .exe and .bat.
outcome try_program(char* name, const child_words& child, int16_t* result) {
    const char* file_part = file_name_part(name);
    // A name with a dot in its last part is tried only as it stands; no extension is added to it.
    if (first_dot(file_part) != nullptr) {
        probe_result probe = probe_file(name);
        if (probe == probe_result::exists) return launch(name, is_batch_name(file_part), child, result);
        return probe == probe_result::missing ? outcome::missing : outcome::failed;
    }
    uint16_t length = text_length(name);
    const char* extensions[] = {".com", ".exe", ".bat"};
    for (const char* extension : extensions) {
        // Written at the same place each time, so it replaces the extension tried before.
        text_copy_cut(name + length, extension, 4);
        probe_result probe = probe_file(name);
        // The first file found decides: if "prog.com" exists but cannot be run, "prog.exe" is not
        // tried. Only ".bat" has a "b" after its dot.
        if (probe == probe_result::exists) return launch(name, extension[1] == 'b', child, result);
        if (probe == probe_result::failed) return outcome::failed;
    }
    name[length] = '\0';
    return outcome::missing;
}

bool may_search_path(const char* command) {
    for (const char* p = command; *p != '\0'; ++p) {
        if (is_slash(*p)) return false;
    }
    // "c:prog" names a drive and is not searched for. Testing the first character keeps an empty
    // command from being read past its NUL.
    return !(command[0] != '\0' && command[1] == ':');
}

bool is_network_path(const char* directory) { return is_slash(directory[0]) && is_slash(directory[1]); }

outcome search_path(const char* path, const child_words& child, int16_t* result) {
    const char* command = child.words[child.command_position];
    uint16_t command_length = text_length(command);
    const char* element = path;
    while (*element != '\0') {
        const char* end = element;
        while (*end != '\0' && *end != ';') ++end;
        uint16_t element_length = static_cast<uint16_t>(end - element);
        // Empty elements, as between two semicolons, are skipped; this also makes the index
        // element_length - 1 below valid.
        if (element_length > 0) {
            if (element_length > max_path_element) return outcome::failed;
            char candidate[path_buffer_size];
            text_copy_cut(candidate, element, element_length);
            bool needs_separator = !is_slash(candidate[element_length - 1]);
            // A directory of 250 characters without a final slash and a command of 8 make 250 + 1
            // + 8 = 259, which just fits; one more ends the whole search, not only this element.
            if (element_length + (needs_separator ? 1 : 0) + command_length > max_joined_path) return outcome::failed;
            uint16_t n = element_length;
            if (needs_separator) candidate[n++] = '\\';
            text_copy_cut(candidate + n, command, command_length);
            outcome tried = try_program(candidate, child, result);
            if (tried == outcome::started) return tried;
            // A failure in a directory that starts with two slashes moves on to the next element;
            // any other failure ends the search.
            if (tried == outcome::failed && !is_network_path(candidate)) return tried;
        }
        element = *end == ';' ? end + 1 : end;
    }
    return outcome::missing;
}

}  // namespace

int16_t run_child(int argc, char** words, int command_position) {
    child_words child{argc, words, command_position};
    const char* command = words[command_position];
    char name[path_buffer_size];
    uint16_t length = text_length(command);
    if (length > max_joined_path) return -1;
    text_copy_cut(name, command, length);
    int16_t result = -1;
    outcome tried = try_program(name, child, &result);
    // PATH is tried only when the file was not found; a file that was found but failed to start
    // ends here with -1.
    if (tried == outcome::missing && may_search_path(command)) {
        const char* path = environment_value("PATH");
        if (path != nullptr) tried = search_path(path, child, &result);
    }
    return tried == outcome::started ? result : -1;
}
