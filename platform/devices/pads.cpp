// SPDX-License-Identifier: GPL-2.0-or-later
// Gamepads as keys of the shared keyboard.
#include "platform/devices/pads.h"

#include <SDL.h>

#include <array>
#include <string>

#include "platform/devices/local_keys.h"
#include "platform/devices/pad_codes.h"
#include "platform/devices/sdl_events.h"
#include "platform/machine/key_bytes.h"

namespace pads {
namespace {

// A trigger or the stick counts as pushed from half its travel on, and as let
// go below a quarter, so that one resting near the line does not chatter.
constexpr int push_at = 16384;
constexpr int let_go_below = 8192;
// The raw buttons of a joystick without a mapping that stand for A to RT.
constexpr int raw_buttons = trigger_right - button_a + 1;

struct Pad {
    SDL_JoystickID id = -1;  // -1 while no pad has this number
    std::string identity;    // of the pad that had this number last; empty: none yet
    SDL_GameController* controller = nullptr;  // null for a joystick without a mapping
    SDL_Joystick* joystick = nullptr;
    std::array<bool, inputs> held{};
};

std::array<Pad, max_pads> pad;
bool running = false;

void set(int number, Input input, bool down)
{
    Pad& p = pad[number];
    if (p.held[input] == down) return;
    p.held[input] = down;
    local_keys::send(key_bytes::of(codes[number][input], down));
}

void release(int number)
{
    for (int i = 0; i < inputs; ++i) set(number, Input(i), false);
}

void axis(int number, Input input, int amount)
{
    set(number, input, amount >= (pad[number].held[input] ? let_go_below : push_at));
}

void stick(int number, int value)
{
    axis(number, stick_left, -value);
    axis(number, stick_right, value);
}

void hat(int number, Uint8 value)
{
    set(number, dpad_up, value & SDL_HAT_UP);
    set(number, dpad_down, value & SDL_HAT_DOWN);
    set(number, dpad_left, value & SDL_HAT_LEFT);
    set(number, dpad_right, value & SDL_HAT_RIGHT);
}

Input controller_input(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return dpad_up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return dpad_down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return dpad_left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return dpad_right;
    case SDL_CONTROLLER_BUTTON_A: return button_a;
    case SDL_CONTROLLER_BUTTON_B: return button_b;
    case SDL_CONTROLLER_BUTTON_X: return button_x;
    case SDL_CONTROLLER_BUTTON_Y: return button_y;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return shoulder_left;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return shoulder_right;
    default: return inputs;
    }
}

int number_of(SDL_JoystickID id)
{
    for (int i = 0; i < max_pads; ++i)
        if (pad[i].id == id) return i;
    return -1;
}

// The number of a joystick that has no game controller mapping.
int raw_number_of(SDL_JoystickID id)
{
    const int number = number_of(id);
    return number >= 0 && !pad[number].controller ? number : -1;
}

std::string identity_of(SDL_Joystick* joystick)
{
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
    const char* serial = SDL_JoystickGetSerial(joystick);
    return std::string(guid) + "/" + (serial ? serial : "");
}

// A pad that comes back gets its number again; a new one the first number
// that no pad had yet, else that of a pad that is gone; -1 when four pads are
// plugged in.
int number_for(const std::string& identity)
{
    for (int i = 0; i < max_pads; ++i)
        if (pad[i].id < 0 && pad[i].identity == identity) return i;
    for (int i = 0; i < max_pads; ++i)
        if (pad[i].identity.empty()) return i;
    for (int i = 0; i < max_pads; ++i)
        if (pad[i].id < 0) return i;
    return -1;
}

void close_pad(SDL_GameController* controller, SDL_Joystick* joystick)
{
    if (controller) SDL_GameControllerClose(controller);
    else SDL_JoystickClose(joystick);
}

void plug_in(int device_index)
{
    // SDL announces every pad that is there when it starts; one may be
    // announced again.
    if (number_of(SDL_JoystickGetDeviceInstanceID(device_index)) >= 0) return;
    SDL_GameController* controller = SDL_IsGameController(device_index) ? SDL_GameControllerOpen(device_index) : nullptr;
    SDL_Joystick* joystick = controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(device_index);
    if (!joystick) return;
    const std::string identity = identity_of(joystick);
    const int number = number_for(identity);
    if (number < 0) {
        close_pad(controller, joystick);
        return;
    }
    pad[number] = Pad{SDL_JoystickInstanceID(joystick), identity, controller, joystick, {}};
    // Pads with player lights show their number.
    if (controller) SDL_GameControllerSetPlayerIndex(controller, number);
}

void pull_out(SDL_JoystickID id)
{
    const int number = number_of(id);
    if (number < 0) return;
    release(number);
    Pad& p = pad[number];
    close_pad(p.controller, p.joystick);
    p.id = -1;
    p.controller = nullptr;
    p.joystick = nullptr;
}

void controller_axis(const SDL_ControllerAxisEvent& e)
{
    const int number = number_of(e.which);
    if (number < 0) return;
    switch (e.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: stick(number, e.value); break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: axis(number, trigger_left, e.value); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: axis(number, trigger_right, e.value); break;
    default: break;
    }
}

void controller_button(const SDL_ControllerButtonEvent& e)
{
    const int number = number_of(e.which);
    const Input input = controller_input(e.button);
    if (number >= 0 && input != inputs) set(number, input, e.state == SDL_PRESSED);
}

void raw_button(const SDL_JoyButtonEvent& e)
{
    const int number = raw_number_of(e.which);
    if (number >= 0 && e.button < raw_buttons) set(number, Input(button_a + e.button), e.state == SDL_PRESSED);
}

void raw_hat(const SDL_JoyHatEvent& e)
{
    const int number = raw_number_of(e.which);
    if (number >= 0 && e.hat == 0) hat(number, e.value);
}

void raw_axis(const SDL_JoyAxisEvent& e)
{
    const int number = raw_number_of(e.which);
    if (number >= 0 && e.axis == 0) stick(number, e.value);
}

}  // namespace

bool start()
{
    if (!running) running = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return running;
}

bool started()
{
    return running;
}

void stop()
{
    if (!running) return;
    for (const Pad& p : pad)
        if (p.id >= 0) close_pad(p.controller, p.joystick);
    pad = {};
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    running = false;
}

void event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_JOYDEVICEADDED: plug_in(e.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: pull_out(e.jdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: controller_button(e.cbutton); break;
    case SDL_CONTROLLERAXISMOTION: controller_axis(e.caxis); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: raw_button(e.jbutton); break;
    case SDL_JOYHATMOTION: raw_hat(e.jhat); break;
    case SDL_JOYAXISMOTION: raw_axis(e.jaxis); break;
    default: break;
    }
}

void release_all()
{
    for (int number = 0; number < max_pads; ++number) release(number);
}

}  // namespace pads
