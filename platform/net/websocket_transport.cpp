// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over WebSocket, and the web build's files over
// HTTP, through libwebsockets.
#include "platform/net/websocket_transport.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files/handles.h"
#include "platform/net/address.h"
#include "platform/net/web_files.h"

namespace net {
namespace {

// Names the one entry of protocols_, through which both the adopted listening sockets and the
// client's connection reach `callback`.
constexpr char protocol_name[] = "kivo";
constexpr char session_path[] = "/session";
// What the library reads of a frame at a time: a larger message comes in
// pieces, and an idle connection holds no more than this.
constexpr size_t rx_piece_bytes = 4096;
// The most that one write hands the kernel: a whole message.
constexpr size_t tx_packet_bytes = max_message_bytes + 16;
constexpr size_t http_piece_bytes = 16384;
// Bounds both the headers the library takes from a request and the headers serve and refuse write
// in reply.
constexpr size_t header_bytes = 4096;
// What a peer's output may hold while the peer does not take it; past this
// it is too slow for the session and is closed.
constexpr size_t max_queued_bytes = 16 * 1024 * 1024;
// keep_alive pings a peer to which nothing went for this long.
constexpr int64_t ping_after_us = 250000;
// A WebSocket that said nothing for this long is pinged whether or not the
// session keeps it alive, and again as long as it stays silent.
constexpr int64_t silent_ping_every_us = 1000000;
// How often the silent are looked for.
constexpr int64_t liveness_every_us = 100000;
constexpr int listen_backlog = 512;
// The longest sleep between two runs of the library within next.
constexpr int64_t wait_slice_ms = 5;
// Counts characters before escaping; an escaped one takes four, so a shown path is at most 320
// characters and the dots.
constexpr size_t shown_path_chars = 80;

// The steady clock does not jump when the machine's time is set, so no peer seems silent because
// of that.
int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A peer's address as the log shows it, and what the limit per address
// counts it under: an IPv4 address, or an IPv6 address's /64, which one
// machine may hold whole.
struct Source {
    std::string address;
    std::string counted_as;
};

// The text stays "?" if inet_ntop fails.
std::string ip_text(int family, const void* ip)
{
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(family, ip, text, sizeof text);
    return text;
}

Source source_of(const sockaddr_storage& sa)
{
    if (sa.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(sa);
        const std::string ip = ip_text(AF_INET, &a.sin_addr);
        return {ip + ":" + std::to_string(ntohs(a.sin_port)), ip};
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(sa);
    const std::string port = std::to_string(ntohs(a.sin6_port));
    // A socket that takes both families reports an IPv4 client as a mapped IPv6 address. Its last
    // four bytes are the IPv4 address; unwrapping it gives the client the same text and the same
    // count as on a plain IPv4 socket.
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
        in_addr v4{};
        std::memcpy(&v4, a.sin6_addr.s6_addr + 12, sizeof v4);
        const std::string ip = ip_text(AF_INET, &v4);
        return {ip + ":" + port, ip};
    }
    // The brackets keep the colons of the address apart from the one before the port.
    std::string address = "[";
    address += ip_text(AF_INET6, &a.sin6_addr) + "]:" + port;
    return {address, counted_as(address)};
}

Source peer_of(int fd)
{
    sockaddr_storage sa{};
    socklen_t n = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &n) != 0) return {"?", "?"};
    return source_of(sa);
}

// A path from the internet, fit for one line of the log.
std::string shown(const std::string& path)
{
    std::string out;
    for (const char c : path.substr(0, shown_path_chars)) {
        // A line feed comes out as the four characters \x0a, so a request cannot start a line of
        // its own in the log.
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return path.size() > shown_path_chars ? out + "..." : out;
}

// An absent header gives "", as does one that cannot be copied. The copy needs a byte for its
// closing zero, which the resize cuts off again.
std::string header(lws* wsi, lws_token_indexes token)
{
    const int n = lws_hdr_total_length(wsi, token);
    if (n <= 0) return "";
    std::string value(static_cast<size_t>(n) + 1, '\0');
    if (lws_hdr_copy(wsi, value.data(), n + 1, token) < 0) return "";
    value.resize(static_cast<size_t>(n));
    return value;
}

// The library's own lines go to the standard error, errors only: what a
// connection from the internet does wrong is ours to say, in our log.
void library_line(int, const char* line)
{
    std::fprintf(stderr, "libwebsockets: %s", line);
}

// The library's log level and sink belong to the whole process, so several transports set them
// once.
std::once_flag library_log_set;

// What is known of one socket, from take (or established, for a client) until gone. The handlers
// find it by its lws pointer. It serves plain HTTP while `peer` is 0 and a session once `peer` is
// set; ids start at 1.
struct Connection {
    Source source;
    int64_t opened_us = 0;
    // Stays 0 until serve is called, which is how gone recognises a connection that closed without
    // a request.
    int requests = 0;
    PeerId peer = 0;  // a WebSocket's, once it is one
    std::deque<std::vector<uint8_t>> out;  // frames, each behind LWS_PRE bytes of room
    // Payload bytes waiting in `out`, without the LWS_PRE room: send adds to it and write_frames
    // takes off what it has written.
    size_t queued = 0;
    std::vector<uint8_t> in;  // the message coming in
    // A wish, which write_frames fulfils and clears; several wishes before that make one ping.
    bool ping = false;
    // Anything but `no` makes send drop new messages. With `after_sent`, write_frames empties
    // `out` before it closes; with `now`, it closes without writing what is left.
    enum class Close { no, after_sent, now } close = Close::no;
    // The last time a piece of a message or a pong came; quiet_ms and watch_silence measure from
    // it.
    int64_t heard_us = 0;
    // The last time a message or a ping was written, not merely queued; keep_alive measures from
    // it.
    int64_t sent_us = 0;
    // Spaces out watch_silence's pings while no answer moves heard_us.
    int64_t pinged_us = 0;
    handles::Descriptor file;  // the file going out over HTTP
    uint64_t file_left = 0;
    // send_file_piece reads at this offset and moves it on, together with file_left.
    off_t file_at = 0;
};

// One class for both ends. The library reports to `callback`, whose handlers keep the maps up to
// date and queue events that next hands out one by one. Outgoing messages take the other way: send
// queues them in the Connection and asks for a writable callback, and write_frames writes them
// there. Nothing here is locked, so one thread at a time may use a transport.
class WebSocketTransport : public Transport {
public:
    WebSocketTransport(const WebSocketSettings& settings, bool client)
        : settings_(settings), folder_(settings.web_dir), log_(settings.log, settings.log_lines_per_second),
          client_(client),
          epoll_(epoll_create1(EPOLL_CLOEXEC)), spare_(open("/dev/null", O_RDONLY | O_CLOEXEC))
    {
        std::call_once(library_log_set, [] { lws_set_log_level(LLL_ERR, library_line); });
        // The library's own pings are off: its empty pings make empty pongs,
        // which it tells nobody of, and a ping of ours that meets one of its
        // own is dropped. Liveness is ours (watch_silence).
        protocols_[0] = {protocol_name, &WebSocketTransport::callback, 0, rx_piece_bytes, 0, nullptr, tx_packet_bytes};

        lws_context_creation_info info{};
        // Keeps lws_create_context from making a vhost itself, so that the one made below from the
        // same `info` is the only one.
        info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
        // The library opens no listening socket in either role: listen_on binds its own.
        info.port = client ? CONTEXT_PORT_NO_LISTEN : CONTEXT_PORT_NO_LISTEN_SERVER;
        info.protocols = protocols_;
        // `callback` is static and gets back to the object through this pointer.
        info.user = this;
        // -1 for group and user leaves the process running as whoever started it.
        info.gid = -1;
        info.uid = -1;
        info.server_string = "KIVO";
        info.max_http_header_data = static_cast<unsigned short>(header_bytes);
        info.timeout_secs = static_cast<unsigned int>(settings.header_timeout_s);
        info.timeout_secs_ah_idle = static_cast<unsigned int>(settings.header_timeout_s);
        // How long an HTTP connection may stay open between two requests.
        info.keepalive_timeout = settings.idle_http_s;
        info.retry_and_idle_policy = &idle_policy_;  // all zero: no pings, no hang-up
        // A failure here or at the vhost leaves vhost_ null, and ready() tells the caller.
        context_ = lws_create_context(&info);
        if (context_) vhost_ = lws_create_vhost(context_, &info);
    }

    ~WebSocketTransport() override
    {
        // Destroying the context still calls back for open connections. The flag keeps gone from
        // logging them and closed from queueing events, and the maps those use still exist because
        // members go after this body.
        destroying_ = true;
        if (context_) lws_context_destroy(context_);
    }

    bool ready() const { return vhost_ && epoll_.get() >= 0; }

    // --- listening -----------------------------------------------------

    Opened listen_on(const std::string& name, int& port)
    {
        std::vector<sockaddr_storage> addresses;
        if (const Opened found = addresses_of(name, port, addresses); found != Opened::ok) return found;
        for (sockaddr_storage& a : addresses) {
            // With port 0 the kernel picks one at the first bind; `port` then holds that number,
            // and the remaining addresses are bound to the same one.
            set_port(a, port);
            handles::Descriptor fd = bound_socket(a, name.empty());
            // Reads the errno that socket() left, so nothing that could change it may come between
            // bound_socket and this test.
            if (fd.get() < 0 && name.empty() && a.ss_family == AF_INET6 && errno == EAFNOSUPPORT) {
                // A machine without IPv6 listens on IPv4 alone.
                sockaddr_storage v4 = any_ipv4(port);
                fd = bound_socket(v4, false);
            }
            // One address that cannot be bound fails the whole call; ws_listen then drops the
            // transport with whatever was already listening.
            if (fd.get() < 0) return Opened::cannot_open;
            port = port_of(fd.get());
            // Lets a new connection wake whoever sleeps on socket_fd().
            if (!watch(fd.get())) return Opened::cannot_open;
            // Adopted as a raw file, the socket only reports that it is readable. The accepting is
            // left to accept_all, which applies the limits before the library sees a connection.
            lws_sock_file_fd_type desc{};
            desc.filefd = fd.release();
            // The library waits for connections on it with the others and
            // hands each to accept_all.
            if (!lws_adopt_descriptor_vhost(vhost_, LWS_ADOPT_RAW_FILE_DESC, desc, protocol_name, nullptr))
                return Opened::cannot_open;
        }
        return Opened::ok;
    }

    // --- connecting ----------------------------------------------------

    bool connect_to(const std::string& host, int port, const std::string& path)
    {
        // Only an IPv6 address holds a colon, and it needs brackets to be told from the port in
        // the Host header.
        const bool v6 = host.find(':') != std::string::npos;
        host_header_ = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
        // The id is given before there is a connection, so that ws_connect can return it at once
        // and the later Connected or Disconnected event carries the same one.
        host_peer_ = next_id_++;
        lws_client_connect_info i{};
        i.context = context_;
        i.vhost = vhost_;
        i.address = host.c_str();
        i.port = port;
        i.path = path.c_str();
        i.host = host_header_.c_str();
        i.origin = host_header_.c_str();
        i.local_protocol_name = protocol_name;
        i.ietf_version_or_minus_one = -1;
        // The library stores the connection here, which lets closed recognise a failed attempt
        // that never got a Connection.
        i.pwsi = &client_wsi_;
        // Until established fills it in, the null makes connected() true while send finds no
        // Connection and drops the message. The entry must stand before the attempt starts:
        // without it closed would report no failure.
        peers_[host_peer_] = nullptr;
        // True means that the attempt has begun; how it ends comes as an event.
        return lws_client_connect_via_info(&i) != nullptr || client_wsi_ != nullptr;
    }

    PeerId host_peer() const { return host_peer_; }

    // --- the transport -------------------------------------------------

    bool next(TransportEvent& event, int timeout_ms) override
    {
        // Queued events go out without running the library. With none queued and a timeout of 0,
        // the library runs once and the loop below is not entered.
        if (events_.empty()) {
            const int64_t until = now_us() + int64_t{timeout_ms} * 1000;
            // The library is asked never to sleep: the wait is ours, on the
            // sockets' readiness, cut into slices for the library's timers
            // and for what it has to write.
            lws_service(context_, -1);
            for (int64_t left; events_.empty() && (left = until - now_us()) > 0;) {
                epoll_event ready{};
                // Rounded up so that the wait is never 0 ms and the loop does not spin: 200 us
                // left give 1 ms, 1500 us give 2 ms, 20000 us are cut to 5 ms.
                const int64_t slice_ms = std::min<int64_t>(left / 1000 + 1, wait_slice_ms);
                // Used purely as a sleep that traffic cuts short: the result is ignored, and the
                // library finds the ready sockets itself.
                epoll_wait(epoll_.get(), &ready, 1, static_cast<int>(slice_ms));
                lws_service(context_, -1);
            }
        }
        // Done on each call, also when events were waiting, so that a busy session does not put
        // off the look for silent peers.
        watch_silence(now_us());
        log_.catch_up(now_us());
        if (events_.empty()) return false;
        event = std::move(events_.front());
        events_.pop_front();
        return true;
    }

    // The last argument is not needed, as TCP delivers everything in order. A message to an
    // unknown, still connecting or closing peer, or one over the size limit, is dropped without a
    // word to the caller.
    void send(PeerId id, const std::vector<uint8_t>& bytes, bool) override
    {
        lws* wsi = wsi_of(id);
        Connection* c = find(wsi);
        if (!c || c->close != Connection::Close::no || bytes.size() > settings_.max_message_bytes) return;
        // Checked before queueing: 16,700,000 bytes waiting and a message of 90,000 make
        // 16,790,000, over the limit of 16,777,216, so the peer is closed and the message is not
        // queued.
        if (c->queued + bytes.size() > max_queued_bytes) {
            say("closed the WebSocket of " + c->source.address + ": it took nothing of " +
                std::to_string(c->queued) + " bytes");
            close_now(*c, wsi);
            return;
        }
        // lws_write puts the frame's header into the LWS_PRE bytes in front of the payload, so
        // they must belong to the same buffer.
        std::vector<uint8_t> frame(LWS_PRE + bytes.size());
        std::copy(bytes.begin(), bytes.end(), frame.begin() + LWS_PRE);
        c->out.push_back(std::move(frame));
        c->queued += bytes.size();
        // Nothing is written here; write_frames does that when the library finds the socket
        // writable.
        lws_callback_on_writable(wsi);
    }

    void send_now(PeerId id, const std::vector<uint8_t>& bytes) override
    {
        // There is one stream per peer, so the message goes out behind what is already queued, but
        // the library is run at once instead of at the next call of next.
        send(id, bytes, false);
        flush();
    }

    // One run of the library without sleeping. It may also receive, accept and close, so a
    // Connection pointer taken before it may be stale afterwards.
    void flush() override { lws_service(context_, -1); }

    void disconnect(PeerId id, bool after_sent) override
    {
        lws* wsi = wsi_of(id);
        Connection* c = find(wsi);
        if (!c) return;
        if (!after_sent) {
            // With the peer forgotten first, closed no longer finds it and queues no Disconnected
            // event for an immediate close.
            peers_.erase(id);
            close_now(*c, wsi);
            return;
        }
        // A close already set to `now` is not softened. The peer stays in peers_, so its
        // Disconnected event follows once the queue has gone out.
        if (c->close == Connection::Close::no) c->close = Connection::Close::after_sent;
        lws_callback_on_writable(wsi);
    }

    void forget(PeerId id) override
    {
        lws* wsi = wsi_of(id);
        peers_.erase(id);
        if (Connection* c = find(wsi)) {
            c->out.clear();
            c->close = Connection::Close::now;
            // The library ends the connection at its next run without waiting for the socket to
            // become writable. The asynchronous form matters, since a synchronous kill would
            // destroy the connection within this call.
            lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        }
    }

    // Also true for a client whose attempt is still under way.
    bool connected(PeerId id) const override { return peers_.count(id) != 0; }

    int64_t quiet_ms(PeerId id) const override
    {
        const Connection* c = find(wsi_of(id));
        // A peer that is unknown or not yet connected counts as not silent at all.
        return c && c->peer ? (now_us() - c->heard_us) / 1000 : 0;
    }

    void keep_alive() override
    {
        const int64_t now = now_us();
        for (auto& [id, wsi] : peers_) {
            Connection* c = find(wsi);
            // sent_us moves when something is written, so a peer that messages reach more often
            // than every 250 ms gets no extra pings.
            if (!c || !c->peer || now - c->sent_us < ping_after_us) continue;
            c->ping = true;
            lws_callback_on_writable(wsi);
        }
    }

    std::string address(PeerId id) const override
    {
        const Connection* c = find(wsi_of(id));
        return c ? c->source.address : "?";
    }

    bool backlogged(PeerId id) const override
    {
        lws* wsi = wsi_of(id);
        const Connection* c = find(wsi);
        if (!c) return false;
        int unacknowledged = 0;
        // Bytes can wait in three places: in our queue, in the library's buffer for a partial
        // write, and in the kernel, where SIOCOUTQ counts what the other end has not acknowledged
        // yet.
        return !c->out.empty() || lws_partial_buffered(wsi) ||
               (ioctl(lws_get_socket_fd(wsi), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0);
    }

    // An epoll descriptor can itself be polled and turns readable when one of its sockets does, so
    // one number stands for them all.
    int socket_fd() const override { return epoll_.get(); }
    uint64_t bytes_sent() const override { return sent_; }
    uint64_t bytes_received() const override { return received_; }

private:
    // Finds the object through the context and lets `handle` decide. What `handle` does not take
    // goes to the library's own default handler.
    static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len)
    {
        lws_context* context = lws_get_context(wsi);
        auto* self = context ? static_cast<WebSocketTransport*>(lws_context_user(context)) : nullptr;
        int result = 0;
        if (self && self->handle(wsi, reason, in, len, result)) return result;
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }

    // The library's news; false for what it may deal with as it does.
    bool handle(lws* wsi, lws_callback_reasons reason, void* in, size_t len, int& result)
    {
        // A result other than 0 makes the library refuse the upgrade or close the connection.
        switch (reason) {
        case LWS_CALLBACK_RAW_RX_FILE:
            accept_all(lws_get_socket_fd(wsi));
            return true;
        case LWS_CALLBACK_HTTP:
            result = serve(wsi, static_cast<const char*>(in));
            return true;
        case LWS_CALLBACK_HTTP_WRITEABLE:
            result = send_file_piece(wsi);
            return true;
        case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
            result = refuses_upgrade(wsi) ? 1 : 0;
            return true;
        case LWS_CALLBACK_ESTABLISHED:
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            established(wsi);
            return true;
        case LWS_CALLBACK_RECEIVE:
        case LWS_CALLBACK_CLIENT_RECEIVE:
            result = receive(wsi, static_cast<const uint8_t*>(in), len);
            return true;
        case LWS_CALLBACK_RECEIVE_PONG:
        case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
            // A pong produces no event; it just counts as a sign of life.
            if (Connection* c = find(wsi)) c->heard_us = now_us();
            return true;
        case LWS_CALLBACK_SERVER_WRITEABLE:
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            result = write_frames(wsi);
            return true;
        case LWS_CALLBACK_CLOSED:
        case LWS_CALLBACK_CLIENT_CLOSED:
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            // Comes before LWS_CALLBACK_WSI_DESTROY, so the Connection still exists and tells
            // closed which peer it was.
            closed(wsi);
            return true;
        case LWS_CALLBACK_WSI_DESTROY:
            // The last callback of a connection, plain HTTP ones included, and hence the place
            // where its Connection and its count are given up.
            gone(wsi);
            return false;
        default:
            return false;
        }
    }

    void say(const std::string& line) { log_.say(line, now_us()); }

    // Pings every WebSocket silent for a while, and closes one silent for
    // longer than a live peer ever is.
    void watch_silence(int64_t now)
    {
        if (now - silence_checked_us_ < liveness_every_us) return;
        silence_checked_us_ = now;
        const int64_t hang_up_us = int64_t{settings_.silent_hangup_s} * 1000000;
        for (auto& [id, wsi] : peers_) {
            Connection* c = find(wsi);
            if (!c || !c->peer || c->close != Connection::Close::no) continue;
            if (now - c->heard_us >= hang_up_us) {
                say("closed the WebSocket of " + c->source.address + ": silent for " +
                    std::to_string(settings_.silent_hangup_s) + " s");
                // close_now leaves peers_ alone, which keeps this loop's iterator valid; closed
                // removes the entry later and queues the Disconnected event.
                close_now(*c, wsi);
            } else if (now - c->heard_us >= silent_ping_every_us && now - c->pinged_us >= silent_ping_every_us) {
                c->ping = true;
                lws_callback_on_writable(wsi);
            }
        }
    }

    // Null for an unknown peer and for a client still connecting. find(nullptr) is null too, so
    // callers need to test only the Connection.
    lws* wsi_of(PeerId id) const
    {
        const auto it = peers_.find(id);
        return it == peers_.end() ? nullptr : it->second;
    }

    // The pointer stays good until gone erases the entry, whatever else is added to the map.
    Connection* find(lws* wsi)
    {
        const auto it = connections_.find(wsi);
        return it == connections_.end() ? nullptr : &it->second;
    }
    const Connection* find(lws* wsi) const
    {
        const auto it = connections_.find(wsi);
        return it == connections_.end() ? nullptr : &it->second;
    }

    // No matching removal is needed: the kernel drops a socket from the set when its last
    // descriptor is closed.
    bool watch(int fd)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        return epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e) == 0;
    }

    // --- connections from the internet -----------------------------------

    void accept_all(int listening)
    {
        // One wake-up may stand for several connections, so it accepts until an error, normally
        // EAGAIN, says that none is left.
        for (;;) {
            sockaddr_storage sa{};
            socklen_t n = sizeof sa;
            const int fd = accept4(listening, reinterpret_cast<sockaddr*>(&sa), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Such a connection, or the call itself, was interrupted; others may still be
                // waiting behind it.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE) turn_away_one(listening);
                return;
            }
            take(fd, source_of(sa));
        }
    }

    // With no descriptor left, the connection waiting would wake the
    // library again and again: the spare one makes room to close it.
    void turn_away_one(int listening)
    {
        say("refused a connection: the program has no file descriptors left");
        spare_ = handles::Descriptor();
        close(accept(listening, nullptr, nullptr));
        // Taken again only after the close above has freed the number, and kept for the next time.
        spare_ = handles::Descriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    void take(int fd, const Source& source)
    {
        // Creates a count of 0 for a new source. The last line of the function removes it again if
        // the connection was not taken, so refused sources do not pile up in the map.
        int& from_there = per_source_[source.counted_as];
        if (connections_.size() >= static_cast<size_t>(settings_.connections)) {
            say("refused a connection from " + source.address + ": " + std::to_string(connections_.size()) +
                " connections already");
            close(fd);
        } else if (from_there >= settings_.connections_per_address) {
            say("refused a connection from " + source.address + ": " + std::to_string(from_there) +
                " from that address already");
            close(fd);
        } else if (lws* wsi = adopt(fd)) {
            // Record and count are made together, after the library has accepted the socket; gone
            // takes both back together.
            Connection& c = connections_[wsi];
            c.source = source;
            c.opened_us = now_us();
            ++from_there;
            return;
        }
        if (from_there == 0) per_source_.erase(source.counted_as);
    }

    // The library takes the connection over, closing it if it cannot.
    lws* adopt(int fd)
    {
        const int on = 1;
        // Small messages leave at once instead of waiting for earlier ones to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Until the library has the descriptor it is still ours, so a failure here has to close
        // it.
        if (!watch(fd)) {
            close(fd);
            return nullptr;
        }
        return lws_adopt_socket_vhost(vhost_, fd);
    }

    void gone(lws* wsi)
    {
        const auto it = connections_.find(wsi);
        if (it == connections_.end()) return;
        const Connection& c = it->second;
        const int64_t lived_us = now_us() - c.opened_us;
        // Explains a server's connection that ended with neither a request served nor a WebSocket.
        // The 100 ms allow for an early timer: with a timeout of 10 s, one that lived 9.9 s counts
        // as timed out.
        if (!destroying_ && !client_ && c.requests == 0 && !c.peer) {
            // The library closes by itself a request it cannot parse.
            const bool timed_out = lived_us >= int64_t{settings_.header_timeout_s} * 1000000 - 100000;
            say("closed the connection from " + c.source.address +
                (timed_out ? ": no whole request within " + std::to_string(settings_.header_timeout_s) + " s"
                           : ": no request that HTTP takes"));
        }
        // An entry is erased when its count reaches 0, so the map holds no more sources than there
        // are connections. A client's connection was never counted and finds no entry.
        if (const auto counted = per_source_.find(c.source.counted_as); counted != per_source_.end())
            if (--counted->second <= 0) per_source_.erase(counted);
        connections_.erase(it);
    }

    // --- HTTP --------------------------------------------------------------

    int serve(lws* wsi, const char* path)
    {
        Connection* c = find(wsi);
        if (!c) return -1;
        ++c->requests;
        // The library files the path under the request's method, so the token that has a length
        // tells HEAD from GET.
        const bool head = lws_hdr_total_length(wsi, WSI_TOKEN_HEAD_URI) > 0;
        if (!head && lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0)
            return refuse(wsi, *c, 405, "?", "neither GET nor HEAD");
        const std::string asked = path ? path : "";
        web::Reply r = folder_.answer(asked, header(wsi, WSI_TOKEN_HTTP_ACCEPT_ENCODING),
                                      header(wsi, WSI_TOKEN_HTTP_IF_NONE_MATCH));
        if (r.status != 200 && r.status != 304) return refuse(wsi, *c, r.status, asked, r.why);

        uint8_t buffer[LWS_PRE + header_bytes];
        // `p` moves on as headers are added between `start` and `end`; the LWS_PRE bytes in front
        // are the library's to use.
        uint8_t *start = buffer + LWS_PRE, *p = start, *end = buffer + sizeof buffer - 1;
        const bool whole = r.status == 200;
        // The headers go out with the last call of this chain, so an earlier failure closes the
        // connection before any of the reply is sent. "no-cache" lets a browser keep its copy but
        // makes it ask each time, and the tag then turns an unchanged file into a 304.
        if ((whole ? lws_add_http_common_headers(wsi, HTTP_STATUS_OK, r.type.c_str(), r.size, &p, end)
                   : lws_add_http_header_status(wsi, HTTP_STATUS_NOT_MODIFIED, &p, end)) ||
            !add(wsi, "cache-control:", "no-cache", &p, end) || !add(wsi, "etag:", r.etag, &p, end) ||
            !add(wsi, "x-content-type-options:", "nosniff", &p, end) ||
            (r.varies && !add(wsi, "vary:", "Accept-Encoding", &p, end)) ||
            (r.gzip && whole && !add(wsi, "content-encoding:", "gzip", &p, end)) ||
            lws_finalize_write_http_header(wsi, start, &p, end))
            return -1;
        // A 304, a HEAD and an empty file have no body to follow, so the exchange ends here. A
        // nonzero answer from the library means that the connection is not to be kept.
        if (!whole || head || r.size == 0) return lws_http_transaction_completed(wsi) ? -1 : 0;
        // The file moves into the Connection, as it goes out over later callbacks, after `r` is
        // gone.
        c->file = std::move(r.file);
        c->file_left = r.size;
        c->file_at = 0;
        lws_callback_on_writable(wsi);
        return 0;
    }

    // Turns the library's 0 for success into true. The library wants the name in lower case with
    // its colon.
    static bool add(lws* wsi, const char* name, const std::string& value, uint8_t** p, uint8_t* end)
    {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value.data()),
                                           static_cast<int>(value.size()), p, end) == 0;
    }

    // The reason goes to the log alone; the client gets just the number, so a 404 has the body
    // "404" and a line feed, 4 bytes.
    int refuse(lws* wsi, Connection& c, int status, const std::string& path, const std::string& why)
    {
        say("refused " + shown(path) + " to " + c.source.address + " (" + std::to_string(status) + "): " + why);
        const std::string body = std::to_string(status) + "\n";
        uint8_t buffer[LWS_PRE + header_bytes];
        uint8_t *start = buffer + LWS_PRE, *p = start, *end = buffer + sizeof buffer - 1;
        if (lws_add_http_common_headers(wsi, static_cast<unsigned int>(status), "text/plain; charset=utf-8",
                                        body.size(), &p, end) ||
            lws_finalize_http_header(wsi, &p, end))
            return -1;
        std::memcpy(p, body.data(), body.size());
        p += body.size();
        // Headers and body lie one behind the other in the buffer and leave in a single final
        // write.
        const int n = static_cast<int>(p - start);
        if (lws_write(wsi, start, static_cast<size_t>(n), LWS_WRITE_HTTP_FINAL) != n) return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }

    int send_file_piece(lws* wsi)
    {
        Connection* c = find(wsi);
        // A writable callback may come with no file under way; there is nothing to do then.
        if (!c || c->file.get() < 0) return 0;
        // One buffer serves all connections: it is filled and written within a single callback, so
        // no contents need to last.
        piece_.resize(LWS_PRE + http_piece_bytes);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(http_piece_bytes, c->file_left));
        const ssize_t n = pread(c->file.get(), piece_.data() + LWS_PRE, want, c->file_at);
        // A file that shrank while it went out cannot keep its promised length.
        if (n <= 0) return -1;
        c->file_left -= static_cast<uint64_t>(n);
        c->file_at += n;
        // When the reads come back full, 40,000 bytes go out as 16,384, 16,384 and 7,232; the last
        // empties file_left and is marked final, which ends the body.
        const auto kind = c->file_left ? LWS_WRITE_HTTP : LWS_WRITE_HTTP_FINAL;
        if (lws_write(wsi, piece_.data() + LWS_PRE, static_cast<size_t>(n), kind) != n) return -1;
        if (c->file_left) {
            // One piece per callback gives other connections their turn between the pieces of a
            // large file.
            lws_callback_on_writable(wsi);
            return 0;
        }
        // Clears the state for the next request on the same connection; a later writable callback
        // then finds no file.
        c->file = handles::Descriptor();
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }

    // --- WebSocket ---------------------------------------------------------

    bool refuses_upgrade(lws* wsi)
    {
        const std::string path = header(wsi, WSI_TOKEN_GET_URI);
        // Runs before the handshake is answered, so a wrong path never becomes a peer. The match
        // is exact.
        if (path == session_path) return false;
        const Connection* c = find(wsi);
        say("refused a WebSocket on " + shown(path) + " to " + (c ? c->source.address : "?"));
        return true;
    }

    void established(lws* wsi)
    {
        // On the server this finds the record that take made; on the client it makes one, as
        // nothing was accepted there.
        Connection& c = connections_[wsi];
        if (client_) {
            // The id that connect_to gave out; the assignment to peers_ below replaces its null
            // entry.
            c.peer = host_peer_;
            c.source = peer_of(lws_get_socket_fd(wsi));
            watch(lws_get_socket_fd(wsi));
        } else {
            c.peer = next_id_++;
        }
        peers_[c.peer] = wsi;
        // Both times start now; left at 0 they would make a new peer look silent for as long as
        // the clock has run.
        c.heard_us = c.sent_us = now_us();
        events_.push_back({TransportEvent::Kind::Connected, c.peer, {}});
    }

    int receive(lws* wsi, const uint8_t* bytes, size_t len)
    {
        Connection* c = find(wsi);
        if (!c || !c->peer) return -1;
        // Any piece counts, so a large message arriving slowly does not look like silence.
        c->heard_us = now_us();
        received_ += len;
        // A message may span several frames and each frame several pieces; this is true just for
        // the very first.
        if (lws_is_first_fragment(wsi)) {
            c->in.clear();
            if (!lws_frame_is_binary(wsi))
                return close_for(wsi, *c, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE, "a text frame");
        }
        // Counts what the frame still announces, so that an oversized one is refused early. With a
        // limit of 98,304, a frame of 100,000 bytes fails at its first piece: 0 + 4,096 + 95,904.
        if (c->in.size() + len + lws_remaining_packet_payload(wsi) > settings_.max_message_bytes)
            return close_for(wsi, *c, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                             "a message over " + std::to_string(settings_.max_message_bytes) + " bytes");
        c->in.insert(c->in.end(), bytes, bytes + len);
        // True when the last piece of the last frame is in, so the event carries a whole message.
        if (lws_is_final_fragment(wsi)) {
            events_.push_back({TransportEvent::Kind::Received, c->peer, std::move(c->in)});
            // The vector was moved from; assigning an empty one gives it a known state and keeps
            // no memory while idle.
            c->in = {};
        }
        return 0;
    }

    // For use as a callback's result: the -1 makes the library close, with `status` in the close
    // frame.
    int close_for(lws* wsi, const Connection& c, lws_close_status status, const std::string& what)
    {
        say("closed the WebSocket of " + c.source.address + ": it sent " + what);
        lws_close_reason(wsi, status, nullptr, 0);
        return -1;
    }

    // Marks rather than closes, so it may be called from anywhere: write_frames sees `now` at the
    // next writable callback and returns -1 from there.
    void close_now(Connection& c, lws* wsi)
    {
        c.out.clear();
        c.queued = 0;
        c.close = Connection::Close::now;
        lws_callback_on_writable(wsi);
    }

    int write_frames(lws* wsi)
    {
        Connection* c = find(wsi);
        if (!c) return 0;
        // Tested first, so that neither a ping nor a message goes out on a connection being
        // dropped.
        if (c->close == Connection::Close::now) {
            lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
            return -1;
        }
        const int64_t now = now_us();
        // The ping goes ahead of the queued messages, so a long queue does not delay the check for
        // life.
        if (c->ping) {
            // One byte: the library tells of no empty pong.
            uint8_t ping[LWS_PRE + 1] = {};
            c->ping = false;
            if (lws_write(wsi, ping + LWS_PRE, 1, LWS_WRITE_PING) < 0) return -1;
            c->sent_us = c->pinged_us = now;
        }
        // Stops as soon as the socket takes no more; the remaining frames keep their order for the
        // next callback.
        while (!c->out.empty() && !lws_send_pipe_choked(wsi)) {
            std::vector<uint8_t>& frame = c->out.front();
            const size_t n = frame.size() - LWS_PRE;
            // What the kernel does not take at once the library keeps and counts as written, so a
            // smaller result means failure.
            if (lws_write(wsi, frame.data() + LWS_PRE, n, LWS_WRITE_BINARY) < static_cast<int>(n)) return -1;
            sent_ += n;
            c->queued -= n;
            c->sent_us = now;
            c->out.pop_front();
        }
        // The library's own leftover counts too: closing for after_sent before it is gone would
        // cut off the last message.
        if (!c->out.empty() || lws_partial_buffered(wsi)) {
            lws_callback_on_writable(wsi);
            return 0;
        }
        if (c->close != Connection::Close::after_sent) return 0;
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
    }

    void closed(lws* wsi)
    {
        Connection* c = find(wsi);
        // An attempt that failed before established has no Connection and is known by client_wsi_
        // instead.
        const PeerId peer = c ? c->peer : client_ && wsi == client_wsi_ ? host_peer_ : 0;
        const auto it = peers_.find(peer);
        // Plain HTTP has no peer, and disconnect or forget may have removed the entry already;
        // neither makes an event.
        if (peer == 0 || it == peers_.end()) return;
        peers_.erase(it);
        if (!destroying_) events_.push_back({TransportEvent::Kind::Disconnected, peer, {}});
    }

    // --- addresses -----------------------------------------------------------

    static sockaddr_storage any_ipv4(int port)
    {
        sockaddr_storage sa{};
        auto& a = reinterpret_cast<sockaddr_in&>(sa);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return sa;
    }

    static void set_port(sockaddr_storage& sa, int port)
    {
        const auto p = htons(static_cast<uint16_t>(port));
        if (sa.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(sa).sin_port = p;
        else reinterpret_cast<sockaddr_in6&>(sa).sin6_port = p;
    }

    // Asks the kernel for the port, which is how a request for port 0 learns its number.
    static int port_of(int fd)
    {
        sockaddr_storage sa{};
        socklen_t n = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &n);
        return sa.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port);
    }

    // Every interface is IPv6's any address taking IPv4 too; a name is each
    // address it stands for.
    static Opened addresses_of(const std::string& name, int port, std::vector<sockaddr_storage>& out)
    {
        // The port is left at 0 here; listen_on sets it with set_port before binding.
        if (name.empty()) {
            sockaddr_storage sa{};
            auto& a = reinterpret_cast<sockaddr_in6&>(sa);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            out.push_back(sa);
            return Opened::ok;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* list = nullptr;
        if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return Opened::no_such_address;
        for (const addrinfo* a = list; a; a = a->ai_next) {
            // Zeroed first, so that comparing whole structures below does not stumble over unused
            // bytes.
            sockaddr_storage sa{};
            std::memcpy(&sa, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof sa));
            // The same address listed twice would fail at its second bind, and with it the whole
            // of listen_on.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const sockaddr_storage& o) {
                return std::memcmp(&o, &sa, sizeof sa) == 0;
            });
            if (!seen) out.push_back(sa);
        }
        freeaddrinfo(list);
        return out.empty() ? Opened::no_such_address : Opened::ok;
    }

    static handles::Descriptor bound_socket(const sockaddr_storage& sa, bool dual_stack)
    {
        handles::Descriptor fd(socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return fd;
        const int on = 1;
        // For a name, an IPv6 socket keeps to IPv6, so that it does not clash with a separate IPv4
        // socket on the same port.
        const int v6_only = dual_stack ? 0 : 1;
        // Lets a restarted program bind while connections of the previous run still linger in the
        // kernel.
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (sa.ss_family == AF_INET6) setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
        const socklen_t n = sa.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), n) != 0 || ::listen(fd.get(), listen_backlog) != 0)
            return handles::Descriptor();
        return fd;
    }

    WebSocketSettings settings_;
    web::Folder folder_;
    LimitedLog log_;
    bool client_;
    handles::Descriptor epoll_;  // every socket of the transport, for the idle sleep to watch
    // Holds a descriptor number in reserve for turn_away_one.
    handles::Descriptor spare_;
    lws_retry_bo_t idle_policy_{};
    // The second entry stays zero and ends the list for the library. They are members because the
    // library goes on using the array after the context is made.
    lws_protocols protocols_[2]{};
    lws_context* context_ = nullptr;
    lws_vhost* vhost_ = nullptr;
    int64_t silence_checked_us_ = 0;
    bool destroying_ = false;
    std::map<lws*, Connection> connections_;
    // Live connections by Source::counted_as.
    std::map<std::string, int> per_source_;
    // The session's peers alone. One that disconnect or forget dropped is gone from here while its
    // socket may still be closing in connections_.
    std::map<PeerId, lws*> peers_;
    std::deque<TransportEvent> events_;
    PeerId next_id_ = 1;
    PeerId host_peer_ = 0;
    lws* client_wsi_ = nullptr;
    std::string host_header_;
    std::vector<uint8_t> piece_;
    // Payload bytes of WebSocket messages; pings, frame headers and HTTP are not counted.
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
};

}  // namespace

std::unique_ptr<Transport> ws_listen(const std::string& name, int& port, const WebSocketSettings& settings,
                                     Opened& result)
{
    // Stands for the failures before listen_on, which then gives its own verdict.
    result = Opened::cannot_open;
    auto transport = std::make_unique<WebSocketTransport>(settings, false);
    if (!transport->ready()) return nullptr;
    // `port` comes back as the one really bound, which matters when it was 0.
    result = transport->listen_on(name, port);
    if (result != Opened::ok) return nullptr;
    return transport;
}

std::unique_ptr<Transport> ws_connect(const std::string& host, int port, const std::string& path, PeerId& host_peer,
                                      Opened& result)
{
    result = Opened::no_such_address;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // The addresses found are thrown away: the lookup is made to tell an unknown name from other
    // failures, and the library is given the name itself. It blocks until the lookup ends.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return nullptr;
    freeaddrinfo(list);
    result = Opened::cannot_open;
    auto transport = std::make_unique<WebSocketTransport>(WebSocketSettings{}, true);
    if (!transport->ready() || !transport->connect_to(host, port, path)) return nullptr;
    host_peer = transport->host_peer();
    // Means that the attempt is under way; Connected or Disconnected for host_peer tells the rest.
    result = Opened::ok;
    return transport;
}

}  // namespace net
