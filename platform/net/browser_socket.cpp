// SPDX-License-Identifier: GPL-2.0-or-later
// The page reaches a session over the browser's WebSocket (emscripten's
// binding); it hosts none.
#include "platform/net/connect.h"

#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <deque>

namespace net {
namespace {

// Carries a session over one browser WebSocket, with the other side as the single peer.
// connect_to_session starts the socket and gives it to a BrowserSocket, whose static callbacks
// turn the browser's news into queued events. next hands these out and, while the queue is empty,
// calls the wait function so that the browser can run the callbacks. lose marks the end of the
// connection once and for good, so at most one Disconnected event is queued however many callbacks
// report the end.
constexpr PeerId the_host = 1;

int64_t now_ms()
{
    return static_cast<int64_t>(emscripten_get_now());
}

// TCP carries every message, in order: an unreliable one goes as a reliable
// one, and nothing overtakes.
class BrowserSocket final : public Transport {
public:
    BrowserSocket(EMSCRIPTEN_WEBSOCKET_T socket, std::string url, Wait wait)
        : socket_(socket), url_(std::move(url)), wait_(std::move(wait)), heard_ms_(now_ms())
    {
        // The callbacks keep `this` as a bare pointer, so the object must stay at one address
        // while the socket lives. Setting them after the socket was made misses nothing, as the
        // browser reports news only once this code gives up control.
        emscripten_websocket_set_onopen_callback(socket_, this, opened);
        emscripten_websocket_set_onmessage_callback(socket_, this, received);
        emscripten_websocket_set_onerror_callback(socket_, this, failed);
        emscripten_websocket_set_onclose_callback(socket_, this, closed);
    }

    ~BrowserSocket() override
    {
        // The close needs the handle, so the deletion comes second.
        emscripten_websocket_close(socket_, 1000, "");
        emscripten_websocket_delete(socket_);
    }

    bool next(TransportEvent& event, int timeout_ms) override
    {
        const int64_t until = now_ms() + timeout_ms;
        // A timeout of 0 just polls the queue and never waits.
        while (events_.empty() && timeout_ms > 0) {
            const int64_t left = until - now_ms();
            if (left <= 0) break;
            // Waits in slices of at most 5 ms, so that an event is noticed soon after it comes: 12
            // ms goes as 5, 5 and 2 when the slices take their exact time.
            wait_(static_cast<int>(left < 5 ? left : 5));
        }
        if (events_.empty()) return false;
        event = std::move(events_.front());
        events_.pop_front();
        return true;
    }

    void send(PeerId peer, const std::vector<uint8_t>& bytes, bool) override
    {
        // What is sent before the socket opens, or after it is lost, is dropped and not queued.
        // Empty messages are dropped too, since received takes an empty frame for an error.
        if (peer != the_host || !open_ || bytes.empty()) return;
        emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()));
        sent_ += bytes.size();
    }

    void send_now(PeerId peer, const std::vector<uint8_t>& bytes) override { send(peer, bytes, true); }
    void flush() override {}

    void disconnect(PeerId peer, bool after_sent) override
    {
        if (peer != the_host || gone_) return;
        emscripten_websocket_close(socket_, 1000, "");
        // With `after_sent` the state stays as it is, and the closed callback queues the
        // Disconnected event later. Otherwise the event is queued now, and that callback finds
        // gone_ set and adds none.
        if (!after_sent) lose(true);
    }

    void forget(PeerId peer) override
    {
        if (peer != the_host || gone_) return;
        emscripten_websocket_close(socket_, 1000, "");
        // Sets gone_ without an event, so the later close callback stays silent too.
        lose(false);
    }

    bool connected(PeerId peer) const override { return peer == the_host && open_ && !gone_; }
    // Counts from construction until the socket opens, so a slow connection shows as quiet time.
    int64_t quiet_ms(PeerId) const override { return now_ms() - heard_ms_; }
    // The server's pings keep an open socket alive; the browser answers them.
    void keep_alive() override {}
    std::string address(PeerId) const override { return url_; }

    bool backlogged(PeerId) const override
    {
        unsigned long long waiting = 0;
        emscripten_websocket_get_buffered_amount(socket_, &waiting);
        return waiting > 0;
    }

    uint64_t bytes_sent() const override { return sent_; }
    uint64_t bytes_received() const override { return received_; }

private:
    static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* self)
    {
        auto& s = *static_cast<BrowserSocket*>(self);
        // An opening that comes after disconnect or forget must not bring the peer back.
        if (s.gone_) return EM_TRUE;
        s.open_ = true;
        s.heard_ms_ = now_ms();
        s.events_.push_back({TransportEvent::Kind::Connected, the_host, {}});
        return EM_TRUE;
    }

    // A text frame, an empty one or one larger than any message of the
    // session ends the connection: the other side does not speak KIVO.
    static EM_BOOL received(int, const EmscriptenWebSocketMessageEvent* e, void* self)
    {
        auto& s = *static_cast<BrowserSocket*>(self);
        if (s.gone_) return EM_TRUE;
        s.heard_ms_ = now_ms();
        // Counted before the checks, so a refused frame is in the total as well.
        s.received_ += e->numBytes;
        if (e->isText || e->numBytes == 0 || e->numBytes > max_message_bytes) {
            emscripten_websocket_close(s.socket_, 1002, "");
            s.lose(true);
            return EM_TRUE;
        }
        // Copies the bytes, since the event outlives this callback in the queue.
        s.events_.push_back({TransportEvent::Kind::Received, the_host, {e->data, e->data + e->numBytes}});
        return EM_TRUE;
    }

    static EM_BOOL failed(int, const EmscriptenWebSocketErrorEvent*, void* self)
    {
        // An error is commonly followed by a close; whichever comes first is the one that counts.
        static_cast<BrowserSocket*>(self)->lose(true);
        return EM_TRUE;
    }

    static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent*, void* self)
    {
        static_cast<BrowserSocket*>(self)->lose(true);
        return EM_TRUE;
    }

    void lose(bool tell)
    {
        if (gone_) return;
        gone_ = true;
        open_ = false;
        if (tell) events_.push_back({TransportEvent::Kind::Disconnected, the_host, {}});
    }

    EMSCRIPTEN_WEBSOCKET_T socket_;
    std::string url_;
    Wait wait_;
    // next does not look at gone_, so messages queued before the loss are still read, ahead of the
    // Disconnected event.
    std::deque<TransportEvent> events_;
    bool open_ = false;
    bool gone_ = false;
    // The time of the last opening or message, at first that of construction.
    int64_t heard_ms_;
    uint64_t sent_ = 0, received_ = 0;
};

// The address of the session's WebSocket: ws:// (wss:// for a page served
// over https) HOST:PORT/session?room=ROOM, the room named so that a proxy in
// front of several servers can route a room by its name.
std::string session_url(const Address& where, bool secure)
{
    std::string url = (secure ? "wss://" : "ws://") + host_and_port(where) + "/session";
    if (!where.room.empty()) url += "?room=" + where.room;
    return url;
}

}  // namespace

std::unique_ptr<Transport> listen_for_sessions(const std::string&, int&, Datagrams, Opened& result)
{
    // Sets the result as well as returning null, so the caller can tell why there is no transport.
    result = Opened::cannot_open;
    return nullptr;
}

std::unique_ptr<Transport> connect_to_session(const Address& where, Wait wait, PeerId& host, Opened& result)
{
    const std::string url = session_url(where, std::string(emscripten_run_script_string("location.protocol")) == "https:");
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    // Points into the local string, which must live until the socket is made.
    attributes.url = url.c_str();
    attributes.protocols = nullptr;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) {
        result = Opened::no_such_address;
        return nullptr;
    }
    // Means only that the attempt has begun; a failure from here on comes as a Disconnected event.
    result = Opened::ok;
    host = the_host;
    return std::make_unique<BrowserSocket>(socket, url, std::move(wait));
}

}  // namespace net
