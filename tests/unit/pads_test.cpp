// SPDX-License-Identifier: GPL-2.0-or-later
// Gamepads through the real event path: SDL's virtual joysticks, the events
// that the host's waits poll, the key bytes on the keyboard vector and the
// key table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/kscan.h"
#include "platform/devices/sdl_events.h"
#include "platform/machine/clock.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_port.h"
#include "platform/devices/pad_codes.h"
#include "platform/devices/pads.h"
#include "support/fresh_game.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::set<int>;

// Filled by collect during any pass that delivers key bytes, in order of arrival. It grows until a
// test clears it, so clear it just before the input whose bytes are to be compared.
Bytes got;

// In front of the game's handler: keeps every byte that reaches it.
void collect()
{
    // The byte is noted first and then handed on to the game's handler. Without that call the key
    // table would stay empty and held_codes would find nothing.
    got.push_back(dos::inportb(0x60));
    handler();
}

Codes held_codes()
{
    // The whole table is read, not just the pads' part of it, so comparing the result with an
    // exact set also proves that no other key is down.
    Codes held;
    for (int k = 0; k < 256; ++k)
        if (IsKeyDown(k)) held.insert(k);
    return held;
}

// A pass of a loop of the game that polls its keys: what came in it reaches
// the key table, and the game has looked.
void poll_pass()
{
    machine::poll_pass();
    keyboard::look();
}

int code(int pad, pads::Input input)
{
    // Pads count from 0 here, so pad 1 of the messages is row 0. Neither index is checked.
    return pads::codes[pad][input];
}

// A pad of SDL's virtual joysticks: a game controller, or a joystick with
// two axes, ten buttons and a hat that has no mapping.
class VirtualPad {
public:
    VirtualPad(const char* name, bool mapped)
    {
        // Zeroed first, so the callbacks and masks that are not set below stay empty.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = mapped ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = mapped ? SDL_CONTROLLER_AXIS_MAX : 2;
        desc.nbuttons = mapped ? SDL_CONTROLLER_BUTTON_MAX : 10;
        desc.nhats = mapped ? 0 : 1;
        desc.name = name;
        // A failed attach gives a negative index, which SDL will not open. The pointer is then
        // null, and attached() reports it.
        joystick_ = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
        // Kept because a device index shifts when another pad goes, while the instance ID stays
        // with this pad until it is closed.
        id_ = SDL_JoystickInstanceID(joystick_);
        // Lets the arrival be handled before the first button or axis is moved.
        poll_pass();
    }
    ~VirtualPad() { unplug(); }
    // A copy would detach and close the same joystick a second time.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return joystick_ != nullptr; }
    void button(int b, bool down) { pass(SDL_JoystickSetVirtualButton(joystick_, b, down)); }
    void axis(int a, int value) { pass(SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value))); }
    void hat(Uint8 value) { pass(SDL_JoystickSetVirtualHat(joystick_, 0, value)); }
    void unplug()
    {
        // Makes a second call harmless, as when the destructor follows an explicit unplug.
        if (!joystick_) return;
        // The current index is looked up by instance ID. IDs are unique, so going on with the loop
        // after the detach, when the list has become shorter, cannot remove another pad.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        // The removal must be polled too, since the pad's held codes are let go and its number
        // becomes free only once the event is handled.
        poll_pass();
    }

private:
    // The new state reaches SDL's events at the next poll of a wait.
    static void pass(int status)
    {
        // On failure this returns from pass only, without polling, and the test that called it
        // goes on.
        ASSERT_EQ(status, 0) << SDL_GetError();
        poll_pass();
    }
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

// Each test starts the pads afresh, as a session in which no pad was seen yet.
class Pads : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pads::start()) << SDL_GetError();
        // Brings in the joysticks that are really plugged in before they are counted. One of them
        // could take a number, or hold a key, that the tests expect to be free.
        machine::poll_pass();
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick of this machine is plugged in";
        InitKScanner();
        // Comes after InitKScanner, so that collect is what stands on the vector when the tests
        // begin.
        dos::setvect(9, collect);
        got.clear();
    }
    void TearDown() override { CloseKScanner(); }
};

// Which pad number a pad has: the one whose A code its A button presses;
// -1 when the button is no key.
int number_of(VirtualPad& pad, bool mapped = true)
{
    pad.button(mapped ? SDL_CONTROLLER_BUTTON_A : 0, true);
    const Codes held = held_codes();
    pad.button(mapped ? SDL_CONTROLLER_BUTTON_A : 0, false);
    // The held set must be exactly this one code, so any other key still down on entry also gives
    // -1. The button is already released here, and the pad is left as it was found.
    for (int n = 0; n < pads::max_pads; ++n)
        if (held == Codes{code(n, pads::button_a)}) return n;
    return -1;
}

TEST_F(Pads, PadsComeAndGoAndKeepTheirNumbers)
{
    // Held by pointer so that the test can pull the pad out halfway through.
    auto one = std::make_unique<VirtualPad>("pad one", true);
    EXPECT_EQ(number_of(*one), 0) << "the first pad seen is pad 1";
    // Two inputs of different kinds, a button and a stick pushed well past half, are left held so
    // that unplugging has both to release.
    one->button(SDL_CONTROLLER_BUTTON_A, true);
    one->axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    EXPECT_EQ(held_codes().size(), 2u);
    one.reset();
    EXPECT_EQ(held_codes(), Codes{}) << "a pad pulled out lets go of what it held";

    auto two = std::make_unique<VirtualPad>("pad two", true);
    EXPECT_EQ(number_of(*two), 1) << "number 1 is kept for the pad that had it";
    // Plugged in with the same name and layout as before. SDL gives it a new instance ID, so the
    // number cannot be kept by that ID.
    one = std::make_unique<VirtualPad>("pad one", true);
    EXPECT_EQ(number_of(*one), 0) << "a pad that comes back has its number again";
    // With pads one and two back on numbers 0 and 1, these take 2 and 3, and the four numbers are
    // used up.
    VirtualPad three("pad three", false), four("pad four", true);
    EXPECT_EQ(number_of(three, false), 2);
    EXPECT_EQ(number_of(four), 3);
    auto five = std::make_unique<VirtualPad>("pad five", true);
    EXPECT_EQ(number_of(*five), -1) << "a fifth pad is no key";

    // Pad five has to be plugged in anew, after pad two has gone, to get a number. One, three and
    // four are still present, so only number 1 can be given away.
    five.reset();
    two.reset();
    five = std::make_unique<VirtualPad>("pad five", true);
    EXPECT_EQ(number_of(*five), 1) << "with every number taken once, a new pad has that of a pad gone";
}

TEST_F(Pads, ControllerInputsPressAndReleaseTheirCodes)
{
    VirtualPad pad("pad one", true);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    const int n = number_of(pad);
    ASSERT_GE(n, 0);
    // number_of has just pressed and released A, and its bytes would otherwise come first.
    got.clear();
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    // Codes from 128 up travel as an E0 prefix and the code less 128, with the top bit set on
    // release. A code of 200 would come as E0 48 and go as E0 C8.
    const auto a = static_cast<uint8_t>(code(n, pads::button_a) - 128);
    EXPECT_EQ(got, (Bytes{0xE0, a}));
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(got, (Bytes{0xE0, a, 0xE0, static_cast<uint8_t>(a | 0x80)}));

    struct Button {
        SDL_GameControllerButton button;
        pads::Input input;
    };
    const Button buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, pads::dpad_up},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pads::dpad_down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pads::dpad_left},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pads::dpad_right},
        {SDL_CONTROLLER_BUTTON_B, pads::button_b},            {SDL_CONTROLLER_BUTTON_X, pads::button_x},
        {SDL_CONTROLLER_BUTTON_Y, pads::button_y},            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pads::shoulder_left},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pads::shoulder_right},
    };
    for (const Button& b : buttons) {
        pad.button(b.button, true);
        EXPECT_EQ(held_codes(), Codes{code(n, b.input)}) << b.button;
        pad.button(b.button, false);
        EXPECT_EQ(held_codes(), Codes{}) << b.button;
    }
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(held_codes(), Codes{}) << "Start is no key";
    pad.button(SDL_CONTROLLER_BUTTON_START, false);

    // Axis positions in turn: pushed from half the travel, let go below a
    // quarter. A trigger's virtual axis runs from -32768 (at rest) to 32767.
    struct Step {
        int axis, value;
        Codes held;
    };
    const int lt = code(n, pads::trigger_left), rt = code(n, pads::trigger_right);
    const int sl = code(n, pads::stick_left), sr = code(n, pads::stick_right);
    // The steps build on each other, so their order matters. For the trigger, -5000 is 42% of its
    // travel and not yet a press, 10000 is 65% and presses, -10000 is 35% and still holds, and
    // -20000 is 19% and lets go. The stick is measured from its centre: -12000 is 37%, -20000 is
    // 61%, -9000 is 27% and -5000 is 15%. Going from 32767 to -32768 swaps right for left in one
    // step, and the left stick's Y and the right stick's X change nothing.
    const Step steps[] = {
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -5000, {}},    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 10000, {lt}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -10000, {lt}}, {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -20000, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, {rt}}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -12000, {}},         {SDL_CONTROLLER_AXIS_LEFTX, -20000, {sl}},
        {SDL_CONTROLLER_AXIS_LEFTX, -9000, {sl}},        {SDL_CONTROLLER_AXIS_LEFTX, -5000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, {sr}},        {SDL_CONTROLLER_AXIS_LEFTX, -32768, {sl}},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, {sl}},        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, {sl}},
        {SDL_CONTROLLER_AXIS_LEFTX, 0, {}},
    };
    for (const Step& s : steps) {
        pad.axis(s.axis, s.value);
        EXPECT_EQ(held_codes(), s.held) << "axis " << s.axis << " at " << s.value;
    }
}

TEST_F(Pads, JoystickWithoutMappingGivesItsHatButtonsAndFirstAxis)
{
    VirtualPad pad("pad one", false);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    const int n = number_of(pad, false);
    ASSERT_GE(n, 0);
    // Relies on the eight inputs from button_a on standing in the order of the joystick's buttons.
    // Button 4, for example, gives the left shoulder.
    for (int b = 0; b < 8; ++b) {
        pad.button(b, true);
        EXPECT_EQ(held_codes(), Codes{code(n, pads::Input(pads::button_a + b))}) << b;
        pad.button(b, false);
    }
    pad.button(8, true);
    EXPECT_EQ(held_codes(), Codes{}) << "the ninth button is no key";
    pad.button(8, false);

    struct Step {
        Uint8 hat;
        Codes held;
    };
    // A diagonal holds two codes at once. Going from left-up to up must release only left, and
    // going on to right-down must release up and press two others in a single event.
    const Step hats[] = {
        {SDL_HAT_LEFTUP, {code(n, pads::dpad_up), code(n, pads::dpad_left)}},
        {SDL_HAT_UP, {code(n, pads::dpad_up)}},
        {SDL_HAT_RIGHTDOWN, {code(n, pads::dpad_down), code(n, pads::dpad_right)}},
        {SDL_HAT_CENTERED, {}},
    };
    for (const Step& s : hats) {
        pad.hat(s.hat);
        EXPECT_EQ(held_codes(), s.held) << int(s.hat);
    }
    pad.axis(0, -30000);
    EXPECT_EQ(held_codes(), Codes{code(n, pads::stick_left)});
    // The first axis is centred before the second moves, so that an empty set can only mean the
    // second gives no key.
    pad.axis(0, 0);
    pad.axis(1, 30000);
    EXPECT_EQ(held_codes(), Codes{}) << "the second axis is no key";
}

TEST_F(Pads, TwoPadsAtOnceHaveCodesOfTheirOwn)
{
    VirtualPad one("pad one", true), two("pad two", false);
    // Each pad is identified in turn while the other is at rest, as number_of accepts only a
    // single held code.
    const int n1 = number_of(one), n2 = number_of(two, false);
    ASSERT_GE(n1, 0);
    ASSERT_GE(n2, 0);
    one.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    two.button(4, true);  // stands for LB
    EXPECT_EQ(held_codes(), (Codes{code(n1, pads::shoulder_left), code(n2, pads::shoulder_left)}));
    one.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    // Both pads held the same input, so this shows that a release on one does not let go of the
    // other's.
    EXPECT_EQ(held_codes(), Codes{code(n2, pads::shoulder_left)});
}

TEST(PadCodes, EveryPadInputAndTouchButtonHasACodeOfItsOwnThatNoKeySends)
{
    Codes keyboard_codes;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const Bytes press = local_keys::scan_bytes(SDL_Scancode(k), true);
        // An E0 prefix and the byte after it become one code, and the inner increment steps over
        // that second byte: E0 48 gives 200, while a plain 1C gives 28. A key that sends nothing
        // adds nothing.
        for (size_t i = 0; i < press.size(); ++i)
            keyboard_codes.insert(press[i] == 0xE0 && i + 1 < press.size() ? 128 + (press[++i] & 0x7F) : press[i] & 0x7F);
    }
    // Ctrl+Break, Wake, the fake right shift and the computer worms' codes.
    for (int taken : {182, 198, 227}) keyboard_codes.insert(taken);
    for (int cpu = 238; cpu < 256; ++cpu) keyboard_codes.insert(cpu);
    // Touch buttons and pad inputs go into one list, so a code shared between the two kinds is
    // caught as well as one shared within a kind.
    std::vector<int> inputs(std::begin(pads::touch_codes), std::end(pads::touch_codes));
    for (int p = 0; p < pads::max_pads; ++p)
        for (int i = 0; i < pads::inputs; ++i) inputs.push_back(code(p, pads::Input(i)));
    Codes seen;
    for (const int c : inputs) {
        EXPECT_GE(c, 128) << c;
        EXPECT_EQ(keyboard_codes.count(c), 0u) << c;
        // Inserting a value that the set already has gives false, which marks the duplicate.
        EXPECT_TRUE(seen.insert(c).second) << c << " twice";
    }
}

}  // namespace
