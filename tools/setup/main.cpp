// SPDX-License-Identifier: GPL-2.0-or-later
// kivo-setup: chooses the sound card settings and writes them to SOUND.CFG,
// asking on the terminal or taking them from the command line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/sound_cfg.h"
#include "platform/files/files.h"
#include "platform/files/output_file.h"

namespace {

// Turns command-line options or typed answers into one sound card record and writes it to a file.
// Five global menus hold both the permitted values and the current choice; options and questions
// alike change them through choose, and chosen_card reads them once at the end. Any card option
// turns the questions off, and menus left untouched keep their defaults. Nothing is written until
// all the input has been accepted.
constexpr int card_none = 0;
constexpr int card_sb = 1;
constexpr int card_sb_pro = 3;
constexpr int card_gravis = 5;
constexpr int rate_limit_old_sb = 22050;  // what the Sound Blaster and the Pro store above 22000

// The chosen member starts as the default and is overwritten by an accepted answer, so it always
// holds one of the values.
struct Menu {
    const char* option;
    const char* question;
    std::vector<int> values;
    int chosen;
    bool hex = false;  // ports are shown and typed in hexadecimal
};

Menu card_menu{"--card", "Sound card", {0, 1, 2, 3, 4, 5}, 4};
Menu port_menu{"--port", "Base I/O port", {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}, 0x220, true};
Menu irq_menu{"--irq", "Interrupt (IRQ)", {2, 3, 5, 7, 10, 11, 12, 15}, 7};
Menu dma_menu{"--dma", "DMA channel", {0, 1, 3}, 1};
Menu rate_menu{"--rate", "Mixing rate in Hz", {8000, 12000, 16000, 20000, 22000, 28000, 36000, 44100}, 16000};
// Pointers, so that a menu found by its option is the same object that chosen_card reads later.
Menu* const menus[] = {&card_menu, &port_menu, &irq_menu, &dma_menu, &rate_menu};

// Indexed by card number, so the order must match the values of card_menu.
const char* const card_names[] = {"None", "Sound Blaster", "Sound Blaster 2.01", "Sound Blaster Pro",
                                  "Sound Blaster 16", "Gravis Ultrasound"};

std::string shown(const Menu& menu, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, menu.hex ? "%X" : "%d", value);
    return text;
}

std::string choices(const Menu& menu)
{
    std::string list;
    for (int v : menu.values) {
        if (!list.empty()) list += ' ';
        list += shown(menu, v);
    }
    return list;
}

// Sets the menu's choice from `text`; false when it is not one of the values.
bool choose(Menu& menu, const std::string& text)
{
    char* end = nullptr;
    // In base 16 strtol takes an optional 0x, so "220" and "0x220" both select port 0x220.
    const long v = std::strtol(text.c_str(), &end, menu.hex ? 16 : 10);
    // The whole text must be used up: "7x" is refused. Empty text needs its own test, because
    // there the end pointer already stands on the terminator.
    if (text.empty() || *end != '\0') return false;
    for (int value : menu.values) {
        if (value == v) {
            menu.chosen = value;
            return true;
        }
    }
    return false;
}

// Asks until the answer is one of the values; Return keeps the choice shown.
bool ask(Menu& menu)
{
    if (&menu == &card_menu)
        for (int id : menu.values) std::printf("  %d  %s\n", id, card_names[id]);
    for (;;) {
        std::printf("%s (%s) [%s]: ", menu.question, choices(menu).c_str(), shown(menu, menu.chosen).c_str());
        // The prompt has no newline, so it is flushed to be visible before the wait for input.
        std::fflush(stdout);
        std::string line;
        // End of input ends the questions; otherwise the loop would repeat forever.
        if (!std::getline(std::cin, line)) return false;
        if (line.empty() || choose(menu, line)) return true;
        std::printf("Please answer with one of: %s\n", choices(menu).c_str());
    }
}

bool ask_all()
{
    std::printf("KIVO sound setup\n\n");
    if (!ask(card_menu)) return false;
    // Without a card the other questions are pointless; their defaults still go into the record.
    if (card_menu.chosen == card_none) return true;
    if (!ask(port_menu) || !ask(irq_menu) || !ask(dma_menu)) return false;
    // The Gravis gets no rate question, so the rate in its record is the menu's current one.
    return card_menu.chosen == card_gravis || ask(rate_menu);
}

DSMCard chosen_card()
{
    const int id = card_menu.chosen;
    int rate = rate_menu.chosen;
    // For these two cards 28000, 36000 and 44100 all become 22050, while 22000 and below pass
    // unchanged.
    if ((id == card_sb || id == card_sb_pro) && rate > rate_limit_old_sb) rate = rate_limit_old_sb;
    // The narrowing casts lose nothing, since every value comes from a menu: the largest, 44100,
    // fits in 16 bits.
    return {static_cast<uint8_t>(id), 0, static_cast<uint16_t>(port_menu.chosen), static_cast<uint8_t>(irq_menu.chosen),
            static_cast<uint8_t>(dma_menu.chosen), static_cast<uint16_t>(rate)};
}

// The card record written whole in place of the old one; "" or the complaint.
std::string write_card(const std::string& path, const DSMCard& card)
{
    uint8_t bytes[dsm_card_bytes];
    encode_card(card, bytes);
    return files::write_whole_file(path, bytes, dsm_card_bytes);
}

void print_help()
{
    std::printf("Usage: kivo-setup [OPTION]...\n"
                "Chooses the sound card for KIVO and writes SOUND.CFG. Without a card option it asks.\n\n");
    for (const Menu* m : menus)
        std::printf("  %-8s VALUE  %s: %s (default %s)\n", m->option, m->question, choices(*m).c_str(),
                    shown(*m, m->chosen).c_str());
    std::printf("             cards: 0 None, 1 Sound Blaster, 2 Sound Blaster 2.01, 3 Sound Blaster Pro,\n"
                "             4 Sound Blaster 16, 5 Gravis Ultrasound\n"
                "  --output FILE   where to write; default: %s\n",
                files::user_sound_config().c_str());
}

// Returns the exit status for bad usage, 2, so that main can return it directly; a missing answer
// or a failed write gives 1.
int complain(const std::string& what)
{
    std::fprintf(stderr, "kivo-setup: %s (try kivo-setup --help)\n", what.c_str());
    return 2;
}

Menu* find_menu(const char* option)
{
    for (Menu* m : menus)
        if (std::strcmp(m->option, option) == 0) return m;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string output;
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print_help();
            return 0;
        }
        // Every option but --help takes a value, so a last argument standing alone is refused
        // here, whether its name is known or not.
        if (i + 1 >= argc) return complain(std::string("unknown option or missing value: ") + argv[i]);
        // From here on i points at the value and i - 1 at the option's name.
        const std::string value = argv[++i];
        if (std::strcmp(argv[i - 1], "--output") == 0) {
            if (value.empty()) return complain("--output needs a file name");
            output = value;
        } else if (Menu* m = find_menu(argv[i - 1])) {
            if (!choose(*m, value)) return complain(value + " is not one of " + choices(*m) + " for " + m->option);
            // Set by card options alone: --output by itself still asks the questions.
            given = true;
        } else {
            return complain(std::string("unknown option ") + argv[i - 1]);
        }
    }
    if (!given && !ask_all()) {
        std::fprintf(stderr, "kivo-setup: no answer; nothing written\n");
        return 1;
    }
    if (output.empty()) output = files::user_sound_config();
    if (output.empty()) return complain("no home directory to keep SOUND.CFG in; give --output FILE");
    std::error_code ec;
    // This form reports through ec instead of throwing, and ec is not read: a plain file name has
    // no parent directory to create, and that must not stop the write.
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
    // A file that grows past the size limit is then a write that fails, with
    // its reason, instead of a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Taken once, so the summary below prints the values that were written, including a lowered
    // rate.
    const DSMCard card = chosen_card();
    if (const std::string complaint = write_card(output, card); !complaint.empty()) {
        std::fprintf(stderr, "kivo-setup: %s\n", complaint.c_str());
        return 1;
    }
    std::printf("Wrote %s: %s", output.c_str(), card_names[card.CardID]);
    // The port is printed in hexadecimal, as it is typed.
    if (card.CardID != card_none) std::printf(", port %X, IRQ %d, DMA %d", card.IOAddr, card.IRQNum, card.DRQNum);
    if (card.CardID != card_none && card.CardID != card_gravis) std::printf(", %d Hz", card.MixRate);
    std::printf("\n");
    return 0;
}
