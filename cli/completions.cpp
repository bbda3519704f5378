/*
 * Builds completion scripts for bash, zsh and fish from the CLI11 command tree itself, so the
 * scripts follow the options as they are declared. completionScript reads the top-level options
 * with optionsOf and each subcommand with commandsOf into plain OptionInfo and CommandInfo
 * records, then hands both to the generator for the named shell; any other shell name gives an
 * empty string. An option's value kind comes from its type name through valueOf, and a command's
 * operand kind from the name of its positional option. The generators share joined and the quoting
 * helpers and keep no state between calls.
 */
#include "cli/completions.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace cli {

namespace {

// None is for options that take no value; the others choose what the shell offers as a value.
enum class Value { None, Text, File, Directory };

// Tested by substring in this order, so a name holding "DIR" is a directory; "FILE" or "PAGE"
// gives a file, and anything else, empty included, plain text. Example: "FILE" on --text-file
// gives File, the positional "TEXT" gives Text.
Value valueOf(const std::string &typeName)
{
    if (typeName.find("DIR") != std::string::npos)
        return Value::Directory;
    if (typeName.find("FILE") != std::string::npos || typeName.find("PAGE") != std::string::npos)
        return Value::File;
    return Value::Text;
}

struct OptionInfo
{
    std::vector<std::string> names; // "-n", "--dry-run"
    // The last short and long name without dashes, for fish's -s and -l; empty when the option has
    // none.
    std::string shortName, longName;
    std::string description;
    Value value = Value::None;
    // Shown by zsh as the message for the value.
    std::string typeName;
};

struct CommandInfo
{
    std::string name;
    std::string description;
    std::vector<OptionInfo> options;
    // None until commandsOf finds a positional; with several the last one wins.
    Value operands = Value::None;
};

// The first sentence or line of a description: what a menu of candidates
// has room for.
std::string brief(const std::string &description)
{
    // With no period or line feed, npos keeps the whole text.
    std::string text = description.substr(0, description.find_first_of(".\n"));
    // Cut to 77 characters plus "...", so a brief is at most 80.
    if (text.size() > 80)
        text = text.substr(0, 77) + "...";
    return text;
}

std::vector<OptionInfo> optionsOf(const CLI::App &app)
{
    std::vector<OptionInfo> options;
    for (const CLI::Option *option : app.get_options()) {
        // Options with an empty group are hidden from help in CLI11, and are left out here as
        // well.
        if (option->get_group().empty())
            continue;
        // Positionals become a command's operands, not options.
        if (!option->nonpositional())
            continue;
        OptionInfo info;
        for (const std::string &name : option->get_snames()) {
            info.names.push_back("-" + name);
            info.shortName = name;
        }
        for (const std::string &name : option->get_lnames()) {
            info.names.push_back("--" + name);
            info.longName = name;
        }
        info.description = brief(option->get_description());
        // Flags expect no items, so only options taking a value get a type name and kind.
        if (option->get_items_expected_max() > 0) {
            info.typeName = option->get_type_name();
            info.value = valueOf(info.typeName);
        }
        options.push_back(info);
    }
    return options;
}

std::vector<CommandInfo> commandsOf(const CLI::App &app)
{
    std::vector<CommandInfo> commands;
    // An empty filter, so every subcommand is taken.
    for (const CLI::App *sub : app.get_subcommands(std::function<bool(const CLI::App *)>())) {
        CommandInfo command{sub->get_name(), brief(sub->get_description()), optionsOf(*sub),
                            Value::None};
        // The positional's name gives the kind, so "TEXT" gives Text.
        for (const CLI::Option *option : sub->get_options())
            if (!option->nonpositional())
                command.operands = valueOf(option->get_name());
        commands.push_back(command);
    }
    return commands;
}

std::string joined(const std::vector<std::string> &words, const char *separator)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// Text between single quotes in a shell: a quote closes, is escaped and
// opens again.
std::string quoted(const std::string &text)
{
    // Example: it's becomes 'it'\''s'.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Completes the command and its options, then switches to directory or file names when the word
// before is an option taking one; text values and text operands get no candidates.
std::string bashScript(const std::vector<OptionInfo> &top, const std::vector<CommandInfo> &commands)
{
    // The first word offers the command names and the top-level options together.
    std::vector<std::string> names;
    names.reserve(commands.size());
    for (const CommandInfo &command : commands)
        names.push_back(command.name);
    for (const OptionInfo &option : top)
        names.insert(names.end(), option.names.begin(), option.names.end());

    std::string script =
        "# bash completion for orvane-cli (orvane-cli --completions bash)\n"
        "_orvane_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        -*) ;;\n"
        "        *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    local options= directories= files= texts= operands=\n"
        "    case $command in\n"
        "    '')\n"
        "        COMPREPLY=($(compgen -W '" +
        joined(names, " ") +
        "' -- \"$cur\"))\n"
        "        return ;;\n";
    for (const CommandInfo &command : commands) {
        std::vector<std::string> all, directories, files, texts;
        for (const OptionInfo &option : command.options) {
            all.insert(all.end(), option.names.begin(), option.names.end());
            // Options taking no value go only into the option list.
            std::vector<std::string> *kind = option.value == Value::Directory ? &directories
                                             : option.value == Value::File    ? &files
                                             : option.value == Value::Text    ? &texts
                                                                              : nullptr;
            if (kind)
                kind->insert(kind->end(), option.names.begin(), option.names.end());
        }
        script += "    " + command.name + ")\n        options='" + joined(all, " ") +
                  "'\n        directories='" + joined(directories, " ") + "' files='" +
                  joined(files, " ") + "' texts='" + joined(texts, " ") + "'\n";
        // None operands map to texts, so nothing is offered for them.
        script += std::string("        operands=") +
                  (command.operands == Value::Directory ? "directories"
                   : command.operands == Value::File    ? "files"
                                                        : "texts") +
                  " ;;\n";
    }
    // The script's last steps: an unknown command stops with no candidates; an option taking a
    // value as the word before sets the kind; options are offered only when no value is due and
    // the word starts with a dash.
    script +=
        "    *) return ;;\n"
        "    esac\n"
        "    local word kind=$operands\n"
        "    for word in $directories; do [ \"$prev\" = \"$word\" ] && kind=directories; done\n"
        "    for word in $files; do [ \"$prev\" = \"$word\" ] && kind=files; done\n"
        "    for word in $texts; do [ \"$prev\" = \"$word\" ] && kind=texts; done\n"
        "    if [ \"$kind\" = \"$operands\" ] && [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    # Names may hold blanks: one a line.\n"
        "    case $kind in\n"
        "    directories) mapfile -t COMPREPLY < <(compgen -d -- \"$cur\") ;;\n"
        "    files) mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n"
        "    *) COMPREPLY=() ;;\n"
        "    esac\n"
        "}\n"
        "complete -o filenames -F _orvane_cli orvane-cli\n";
    return script;
}

// A description inside a zsh _arguments entry: brackets and colons end it.
std::string zshDescription(const std::string &text)
{
    std::string result;
    for (char c : text) {
        // The backslash itself is escaped too, so an added one cannot be confused with one in the
        // text.
        if (c == '[' || c == ']' || c == ':' || c == '\\')
            result += '\\';
        result += c;
    }
    return result;
}

std::string zshAction(Value value)
{
    switch (value) {
    case Value::Directory:
        return "_files -/";
    case Value::File:
        return "_files";
    default:
        // A single blank, which zsh's _arguments takes as a value to be typed with no candidates.
        return " ";
    }
}

std::string zshEntries(const std::vector<OptionInfo> &options, const char *indent)
{
    std::string entries;
    for (const OptionInfo &option : options) {
        std::string entry;
        const std::string description = "[" + zshDescription(option.description) + "]";
        // Entry shape name[description]:message:action. Example: --text-file with type FILE gives
        // '--text-file[Read TEXT from FILE, every byte of it]:FILE:_files'.
        const std::string value = option.value == Value::None
                                      ? ""
                                      : ":" + option.typeName + ":" + zshAction(option.value);
        // With several names the parenthesised list keeps each from being offered once one is
        // given, and the brace list expands to one entry per name. Example: '(-n
        // --dry-run)'{-n,--dry-run}'[...]'.
        if (option.names.size() > 1)
            entry = quoted("(" + joined(option.names, " ") + ")") + "{" +
                    joined(option.names, ",") + "}" + quoted(description + value);
        else
            entry =
                cli::quoted(std::string(option.names.front()).append(description).append(value));
        // Each entry ends with a backslash so the _arguments call continues on the next line.
        entries.append(indent).append(entry).append(" \\\n");
    }
    return entries;
}

std::string zshScript(const std::vector<OptionInfo> &top, const std::vector<CommandInfo> &commands)
{
    std::string script = "#compdef orvane-cli\n"
                         "# zsh completion for orvane-cli (orvane-cli --completions zsh)\n"
                         "_orvane_cli()\n"
                         "{\n"
                         "    local curcontext=$curcontext state line ret=1\n"
                         "    local -a commands\n"
                         "    commands=(\n";
    // name:description pairs, the form _describe reads.
    for (const CommandInfo &command : commands)
        script += "        " + quoted(command.name + ":" + command.description) + "\n";
    // The first word sets the command state; '*::' sets the argument state with the words
    // narrowed, so $words[1] below is the command.
    script += "    )\n"
              "    _arguments -C \\\n" +
              zshEntries(top, "        ") +
              "        '1:command:->command' \\\n"
              "        '*::argument:->argument' && ret=0\n"
              "    case $state in\n"
              "    command) _describe -t commands 'orvane-cli command' commands && ret=0 ;;\n"
              "    argument)\n"
              "        case $words[1] in\n";
    for (const CommandInfo &command : commands) {
        // Each command gets its own options and any number of operands of its kind.
        script += "        " + command.name + ")\n            _arguments \\\n" +
                  zshEntries(command.options, "                ") + "                " +
                  quoted("*:operand:" + zshAction(command.operands)) + " && ret=0 ;;\n";
    }
    // Sourced or autoloaded as the function itself, the file calls it; otherwise it registers it
    // with compdef.
    script += "        esac ;;\n"
              "    esac\n"
              "    return ret\n"
              "}\n"
              "if [ \"$funcstack[1]\" = _orvane_cli ]; then\n"
              "    _orvane_cli \"$@\"\n"
              "else\n"
              "    compdef _orvane_cli orvane-cli\n"
              "fi\n";
    return script;
}

// Text between single quotes in fish: only the quote and the backslash are
// escaped there.
std::string fishQuoted(const std::string &text)
{
    std::string result = "'";
    for (char c : text) {
        // Example: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "'";
}

std::string fishOptions(const std::vector<OptionInfo> &options, const std::string &condition)
{
    std::string lines;
    for (const OptionInfo &option : options) {
        std::string line = "complete -c orvane-cli -n " + fishQuoted(condition);
        if (!option.shortName.empty())
            line += " -s " + option.shortName;
        if (!option.longName.empty())
            line += " -l " + option.longName;
        // -x wants a value and no file names, so directories come from their own function; -r -F
        // wants a file; flags get neither.
        switch (option.value) {
        case Value::Directory:
            line += " -x -a '(__fish_complete_directories)'";
            break;
        case Value::File:
            line += " -r -F";
            break;
        case Value::Text:
            line += " -x";
            break;
        case Value::None:
            break;
        }
        lines += line + " -d " + fishQuoted(option.description) + "\n";
    }
    return lines;
}

std::string fishScript(const std::vector<OptionInfo> &top, const std::vector<CommandInfo> &commands)
{
    std::string script = "# fish completion for orvane-cli (orvane-cli --completions fish)\n"
                         "complete -c orvane-cli -f\n";
    // Top-level options are offered only before a command is typed.
    script += fishOptions(top, "__fish_use_subcommand");
    for (const CommandInfo &command : commands)
        script += "complete -c orvane-cli -n __fish_use_subcommand -a " + command.name + " -d " +
                  fishQuoted(command.description) + "\n";
    for (const CommandInfo &command : commands) {
        const std::string condition = "__fish_seen_subcommand_from " + command.name;
        script += fishOptions(command.options, condition);
        // Text and None operands add no line, so nothing is offered for them.
        if (command.operands == Value::File)
            script += "complete -c orvane-cli -n " + fishQuoted(condition) + " -F\n";
        else if (command.operands == Value::Directory)
            script += "complete -c orvane-cli -n " + fishQuoted(condition) +
                      " -a '(__fish_complete_directories)'\n";
    }
    return script;
}

} // namespace

std::string completionScript(const CLI::App &app, const std::string &shell)
{
    // Both lists are built on each call, whatever the shell.
    const std::vector<OptionInfo> top = optionsOf(app);
    const std::vector<CommandInfo> commands = commandsOf(app);
    if (shell == "bash")
        return bashScript(top, commands);
    if (shell == "zsh")
        return zshScript(top, commands);
    if (shell == "fish")
        return fishScript(top, commands);
    return {};
}

} // namespace cli
