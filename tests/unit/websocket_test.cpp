// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the WebSocket transport and its web server over the real library
// on loopback: messages both ways, liveness, ends from either side, the web
// folder's files and everything outside it refused, and the limits that a
// server facing the internet keeps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/merged_transport.h"
#include "platform/net/enet_transport.h"
#include "platform/net/loopback.h"
#include "platform/net/websocket_transport.h"
#include "support/kivo_run.h"
#include "support/net_session.h"
#include "support/raw_websocket.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::RawConnection;
using net::TransportEvent;
using Kind = TransportEvent::Kind;
using Bytes = std::vector<uint8_t>;

// Nothing a test waits for takes this long unless the code under test is
// broken; it only keeps a broken run from hanging.
constexpr auto give_up_after = std::chrono::seconds(30);

// Byte i is seed + 7i modulo 256, so message(3, 200) is 200, 207, 214. Messages with different
// seeds differ from their first byte on, which shows a swapped or misplaced message as well as a
// damaged one.
Bytes message(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The name of a case of a table, for its test's name.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& c)
{
    // GoogleTest takes only letters, digits and underscores in such a name, and each must be
    // unique within its table.
    return c.param.name;
}

// A transport, served until what a test waits for has happened, with what
// it told kept.
struct Served {
    std::unique_ptr<net::Transport> transport;
    // Kept in the order they came and never taken out by the tests, so a count covers everything
    // since the transport was opened; only start() empties the server's list.
    std::vector<TransportEvent> events;

    // Takes events until next() has none left. The event is moved into the list and the same
    // variable is then filled again by the next call.
    void serve()
    {
        TransportEvent e;
        while (transport->next(e, 1)) events.push_back(std::move(e));
    }
    // Returns copies in order of arrival. The vector is a temporary in expressions such as
    // of(kind)[0].bytes, so a reference into it must not outlive that statement.
    std::vector<TransportEvent> of(Kind kind) const
    {
        std::vector<TransportEvent> out;
        for (const TransportEvent& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    size_t count(Kind kind) const { return of(kind).size(); }
};

// Serves every transport and reads every raw connection until `done`.
bool serve_until(std::vector<Served*> served, const std::function<bool()>& done,
                 std::vector<RawConnection*> raws = {})
{
    // Both ends of a connection run in this one thread, so every transport that has to act must be
    // in `served`, or the other end waits in vain. The condition is tested between whole passes:
    // one that asks for an exact count is missed for good if a single pass brings more events than
    // that, and the wait then fails at the deadline.
    const auto until = std::chrono::steady_clock::now() + give_up_after;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        for (Served* s : served) s->serve();
        for (RawConnection* r : raws) r->read();
    }
    return true;
}

class WebSocket : public testing::Test {
protected:
    // Runs before each test with default settings. A test that needs others calls start() again,
    // and fixtures that must write files first override this.
    void SetUp() override { start({}); }

    // Opens a server on a free port and drops the one before it. The new one is opened before the
    // assignment destroys the old, and port 0 keeps the two from wanting the same number. Events
    // start afresh, but `log` is not cleared. The ASSERTs leave only this function, so a test that
    // calls it goes on after a failure here.
    void start(net::WebSocketSettings settings, const std::string& name = "127.0.0.1")
    {
        settings.log = [this](const std::string& line) { log.push_back(line); };
        if (settings.web_dir.empty()) settings.web_dir = web;
        port = 0;
        // Starts as a failure, so a call that never writes its result can't pass for a success.
        net::Opened opened = net::Opened::cannot_open;
        server.transport = net::ws_listen(name, port, settings, opened);
        ASSERT_EQ(opened, net::Opened::ok);
        ASSERT_TRUE(server.transport);
        server.events.clear();
    }

    // Returns once both ends have reported the connection, so a test may send at once and may call
    // server_peer(). The checks are EXPECTs because an ASSERT can't be used in a function that
    // returns a value; callers therefore test `transport` themselves.
    Served connect_client(const std::string& host = "127.0.0.1")
    {
        Served client;
        net::Opened opened = net::Opened::cannot_open;
        client.transport = net::ws_connect(host, port, "/session", host_peer, opened);
        EXPECT_EQ(opened, net::Opened::ok);
        if (client.transport) {
            EXPECT_TRUE(serve_until({&server, &client}, [&] {
                return server.count(Kind::Connected) > 0 && client.count(Kind::Connected) > 0;
            }));
        }
        return client;
    }

    // The peer that connected last, even if it has gone since, because it is read from the kept
    // events. With no connection yet, back() would be called on an empty vector. A test with
    // several clients has to keep the id before the next one connects.
    net::PeerId server_peer() const { return server.of(Kind::Connected).back().peer; }

    bool logged(const std::string& part) const
    {
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Must stay above `web`, which is built from it as members are initialised in order of
    // declaration. Only the path of the web folder is made here; the folder itself appears when a
    // test writes a file into it.
    std::string tmp = kivo_test::make_temp_dir();
    std::string web = tmp + "/web";
    Served server;
    int port = 0;
    // The id under which a client knows the server, filled in by ws_connect.
    net::PeerId host_peer = 0;
    std::vector<std::string> log;
};

// Both directions are loaded before anything is served, so the messages queue up and have to come
// out in the order they went in.
TEST_F(WebSocket, MessagesGoBothWaysWholeAndInOrder)
{
    Served client = connect_client();
    ASSERT_TRUE(client.transport);
    const net::PeerId peer = server_peer();
    EXPECT_EQ(client.of(Kind::Connected)[0].peer, host_peer);
    // rfind with position 0 matches only at the very start, which makes this a prefix test. The
    // client's own port is picked by the system and can't be known here.
    EXPECT_EQ(server.transport->address(peer).rfind("127.0.0.1:", 0), 0u) << server.transport->address(peer);
    EXPECT_EQ(client.transport->address(host_peer), "127.0.0.1:" + std::to_string(port));

    // Sizes around the library's pieces of a frame, and the largest message.
    const std::vector<size_t> sizes = {1, 125, 126, 4095, 4096, 4097, 65535, 65536, net::max_message_bytes};
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The client's seeds are 0 to 8 and the server's 100 to 108, so a message can't be taken
        // for one of the other direction. The server also alternates the last argument, and the
        // order is expected to hold for both of its values.
        client.transport->send(host_peer, message(sizes[i], static_cast<uint8_t>(i)), true);
        server.transport->send(peer, message(sizes[i], static_cast<uint8_t>(100 + i)), i % 2 == 0);
    }
    client.transport->send_now(host_peer, message(3, 200));
    // The server waits for ten messages, the nine sizes and the one from send_now, and the client
    // for nine.
    ASSERT_TRUE(serve_until({&server, &client}, [&] {
        return server.count(Kind::Received) == sizes.size() + 1 && client.count(Kind::Received) == sizes.size();
    }));
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(server.of(Kind::Received)[i].bytes, message(sizes[i], static_cast<uint8_t>(i))) << sizes[i];
        EXPECT_EQ(server.of(Kind::Received)[i].peer, peer);
        EXPECT_EQ(client.of(Kind::Received)[i].bytes, message(sizes[i], static_cast<uint8_t>(100 + i))) << sizes[i];
    }
    EXPECT_EQ(server.of(Kind::Received).back().bytes, message(3, 200));
    EXPECT_GE(server.transport->bytes_received(), client.transport->bytes_sent());
    // The largest message alone is max_message_bytes long, and the others came on top of it.
    EXPECT_GT(client.transport->bytes_received(), net::max_message_bytes);
    EXPECT_TRUE(log.empty()) << log.front();
}

// No messages are sent, so the quiet time only grows until a ping is answered. Each half waits for
// 300 ms of silence and then asks for less than 300, which can come true only if something was
// heard in between. Both ends must be served, since it is the other end's transport that answers.
TEST_F(WebSocket, PingsKeepAQuietPeerHeard)
{
    Served client = connect_client();
    ASSERT_TRUE(client.transport);
    const net::PeerId peer = server_peer();
    ASSERT_TRUE(serve_until({&server, &client}, [&] { return server.transport->quiet_ms(peer) >= 300; }));
    server.transport->keep_alive();
    ASSERT_TRUE(serve_until({&server, &client}, [&] { return server.transport->quiet_ms(peer) < 300; }))
        << "the pong answering the ping is word from the peer";
    ASSERT_TRUE(serve_until({&server, &client}, [&] { return client.transport->quiet_ms(host_peer) >= 300; }));
    client.transport->keep_alive();
    EXPECT_TRUE(serve_until({&server, &client}, [&] { return client.transport->quiet_ms(host_peer) < 300; }));
}

// The raw connection completes the upgrade and then stays silent. Nobody calls keep_alive() here,
// so both the ping and the hangup have to come from the server while it is merely being served.
TEST_F(WebSocket, APeerThatAnswersNoPingIsClosed)
{
    net::WebSocketSettings settings;
    settings.silent_hangup_s = 2;
    start(settings);
    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::upgrade_request());
    ASSERT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Connected) == 1; }, {&raw}));
    EXPECT_TRUE(serve_until({&server}, [&] { return raw.closed() && server.count(Kind::Disconnected) == 1; }, {&raw}));
    bool pinged = false;
    // Opcode 0x9 is a WebSocket ping. Finding one shows that the peer was asked before it was
    // given up.
    for (const RawConnection::Frame& f : raw.frames()) pinged = pinged || f.opcode == 0x9;
    EXPECT_TRUE(pinged);
}

// Which end closes, how, and what each end then sees.
struct Ending {
    // `after_sent` goes straight to disconnect(). When true, what is queued is delivered first and
    // the ender gets a Disconnected event too; when false, the end comes at once and the ender
    // gets none.
    const char* name;
    bool server_ends;
    bool after_sent;
};

class Endings : public WebSocket, public testing::WithParamInterface<Ending> {};

// Runs the same steps with the roles swapped by reference, so `ender` and `other` are the
// fixture's server and the local client in either order.
TEST_P(Endings, TheOtherEndIsTold)
{
    const Ending& e = GetParam();
    Served client = connect_client();
    ASSERT_TRUE(client.transport);
    Served& ender = e.server_ends ? server : client;
    Served& other = e.server_ends ? client : server;
    // Each end has its own id for the other, so the id has to match the transport that it is given
    // to.
    const net::PeerId ender_peer = e.server_ends ? server_peer() : host_peer;
    ender.transport->send(ender_peer, message(5000, 9), true);
    ender.transport->disconnect(ender_peer, e.after_sent);
    // Judges only an end at once, where the peer must be gone as soon as disconnect() returns.
    // After `after_sent` it may still be connected while the 5000 bytes go out.
    EXPECT_FALSE(!e.after_sent && ender.transport->connected(ender_peer));
    ASSERT_TRUE(serve_until({&server, &client}, [&] {
        return other.count(Kind::Disconnected) == 1 && (!e.after_sent || ender.count(Kind::Disconnected) == 1);
    }));
    if (e.after_sent) {
        ASSERT_EQ(other.count(Kind::Received), 1u) << "what was sent before the end arrives";
        EXPECT_EQ(other.of(Kind::Received)[0].bytes, message(5000, 9));
    } else {
        // Whether the 5000 bytes still arrived is left unchecked here, as an end at once makes no
        // promise about them.
        EXPECT_EQ(ender.count(Kind::Disconnected), 0u) << "an end at once tells nobody here";
    }
    EXPECT_FALSE(ender.transport->connected(ender_peer));
}

INSTANTIATE_TEST_SUITE_P(WebSocket, Endings,
                         testing::Values(Ending{"ServerAfterSent", true, true}, Ending{"ServerAtOnce", true, false},
                                         Ending{"ClientAfterSent", false, true},
                                         Ending{"ClientAtOnce", false, false}),
                         case_name<Ending>);

// Leaving the inner scope destroys the client's transport with no call to disconnect(), and the
// server must still notice. server_peer() works afterwards because it reads the kept event.
TEST_F(WebSocket, AClientThatGoesAwayIsSeenToGo)
{
    {
        Served client = connect_client();
        ASSERT_TRUE(client.transport);
    }
    EXPECT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Disconnected) == 1; }));
    EXPECT_FALSE(server.transport->connected(server_peer()));
}

TEST_F(WebSocket, AClientWithNoServerIsToldItEnded)
{
    const int free_port = port;
    // Closes the listener, so nothing answers on a port that was free to use a moment ago.
    server.transport.reset();
    Served client;
    net::Opened opened = net::Opened::cannot_open;
    client.transport = net::ws_connect("127.0.0.1", free_port, "/session", host_peer, opened);
    // A refused connection is no failure of ws_connect: the transport is returned and the refusal
    // comes later as a Disconnected event with no Connected before it. A name that can't be
    // resolved fails at once instead, with a null transport. Names under .invalid are reserved
    // never to resolve.
    ASSERT_TRUE(client.transport);
    EXPECT_TRUE(serve_until({&client}, [&] { return client.count(Kind::Disconnected) == 1; }));
    EXPECT_EQ(client.count(Kind::Connected), 0u);
    EXPECT_EQ(net::ws_connect("no-such-host.invalid", free_port, "/session", host_peer, opened), nullptr);
    EXPECT_EQ(opened, net::Opened::no_such_address);
}

// What a raw client's frames do to its connection.
struct BadFrames {
    // `frames` is a function, so the large strings are built when the case runs and not when the
    // table is set up. `logged` is a part of the line that the server must write.
    const char* name;
    std::function<std::string()> frames;
    const char* logged;
};

class FramesOverTheLimit : public WebSocket, public testing::WithParamInterface<BadFrames> {};

// The upgrade has to be complete first, so that the frames are judged as WebSocket traffic.
// Received must stay at 0: no part of a message that is too large may reach the program, even if
// that part was within the limit.
TEST_P(FramesOverTheLimit, CloseTheConnection)
{
    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::upgrade_request());
    ASSERT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Connected) == 1; }, {&raw}));
    raw.send(GetParam().frames());
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.closed() && server.count(Kind::Disconnected) == 1; }, {&raw}));
    EXPECT_EQ(server.count(Kind::Received), 0u);
    EXPECT_TRUE(logged(GetParam().logged)) << (log.empty() ? "" : log.back());
}

std::string big(size_t n)
{
    return std::string(n, 'k');
}

// The first argument of client_frame is the opcode: 2 is binary, 1 is text and 0 continues the
// message begun before. The huge claim is 2 to the power of 40 bytes with only 5000 behind it, so
// the server must refuse without waiting for the rest.
INSTANTIATE_TEST_SUITE_P(
    WebSocket, FramesOverTheLimit,
    testing::Values(
        BadFrames{"OneFrame", [] { return kivo_test::client_frame(2, big(net::max_message_bytes + 1)); }, "over"},
        // The frame's header alone says it is too large.
        BadFrames{"AClaimOfAHugeFrame",
                  [] { return kivo_test::client_frame(2, big(5000), true, int64_t{1} << 40); }, "over"},
        BadFrames{"PiecesOfOneMessage",
                  [] {
                      // Each piece is within the limit by itself. The two halves come to about
                      // max_message_bytes and the last 10 bytes go past it, so only a count kept
                      // over the whole message catches this.
                      std::string f = kivo_test::client_frame(2, big(net::max_message_bytes / 2), false);
                      f += kivo_test::client_frame(0, big(net::max_message_bytes / 2), false);
                      return f + kivo_test::client_frame(0, big(10), true);
                  },
                  "over"},
        BadFrames{"TextFrame", [] { return kivo_test::client_frame(1, "hello"); }, "text frame"}),
    case_name<BadFrames>);

TEST_F(WebSocket, AWebSocketOnAnotherPathIsRefused)
{
    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::upgrade_request("/other"));
    // The server may refuse with an answer or by closing, and either ends the wait. 101 is the
    // status that would have accepted the upgrade.
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.closed() || raw.answered(); }, {&raw}));
    EXPECT_NE(raw.status(), 101);
    EXPECT_EQ(server.count(Kind::Connected), 0u);
    EXPECT_TRUE(logged("refused a WebSocket on /other"));
}

// --- the web folder ----------------------------------------------------------

void write_file(const std::string& path, const std::string& content)
{
    // ofstream creates no folders, so they are made first. The stream is a temporary that closes
    // at the end of its statement, so the content is in the file before a test asks for it; a file
    // already there is replaced.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class WebFolder : public WebSocket {
protected:
    // Writes the files before it starts the server, in place of the base fixture's SetUp. Each
    // file holds its own name, so an answer's body shows which file was sent.
    void SetUp() override
    {
        for (const char* name : {"index.html", "game.js", "game.wasm", "style.css", "icon.png", "logo.svg",
                                 "favicon.ico", "notes.txt", "levels.json", "other.bin", "sub/inner.txt", ".hidden"})
            write_file(web + "/" + name, std::string("content of ") + name);
        // Plain text, not real gzip data, so that a body tells by direct comparison which of the
        // two files was chosen.
        write_file(web + "/game.js.gz", "gzipped game.js");
        write_file(web + "/empty.txt", "");
        write_file(tmp + "/secret.txt", "the secret");
        // `up` leads to the folder above and `leak.txt` straight to the secret, while
        // `inside.html` stays within the folder. The tests expect all three to be refused, so it
        // is the link itself that counts and not where it leads.
        fs::create_directory_symlink("..", web + "/up");
        fs::create_symlink("../secret.txt", web + "/leak.txt");
        fs::create_symlink("index.html", web + "/inside.html");
        net::WebSocketSettings settings;
        // A low limit would hold lines back and break the test that counts exactly one for each
        // refused target.
        settings.log_lines_per_second = 1000;  // one line for each refusal
        start(settings);
    }

    // The answer to `request` on a connection of its own.
    std::unique_ptr<RawConnection> ask(const std::string& request)
    {
        // Held by pointer so that the caller can read status, headers and body from it after the
        // wait, even if the server has closed it.
        auto raw = std::make_unique<RawConnection>("127.0.0.1", port);
        raw->send(request);
        EXPECT_TRUE(serve_until({&server}, [&] { return raw->closed() || raw->answered(); }, {raw.get()}));
        return raw;
    }
};

struct ServedFile {
    const char* target;
    // Empty means that the request carries no Accept-Encoding header at all.
    const char* accept_encoding;
    const char* type;
    const char* body;
    bool gzip;
};

TEST_F(WebFolder, FilesGoWithTheirTypesAndGzipWhereTaken)
{
    // The gzipped file is sent only if it exists and the client takes it. "gzip;q=0" names gzip in
    // order to refuse it, so the plain file goes out; "*" takes any encoding; and game.wasm stays
    // plain because it has no .gz beside it. The query in "/game.js?v=2" plays no part in finding
    // the file. An empty file is still a 200.
    const ServedFile cases[] = {
        {"/", "", "text/html; charset=utf-8", "content of index.html", false},
        {"/index.html", "", "text/html; charset=utf-8", "content of index.html", false},
        {"/game.js", "", "text/javascript; charset=utf-8", "content of game.js", false},
        {"/game.js", "gzip, deflate, br", "text/javascript; charset=utf-8", "gzipped game.js", true},
        {"/game.js", "deflate, gzip;q=0", "text/javascript; charset=utf-8", "content of game.js", false},
        {"/game.js?v=2", "*", "text/javascript; charset=utf-8", "gzipped game.js", true},
        {"/game.wasm", "gzip", "application/wasm", "content of game.wasm", false},
        {"/style.css", "", "text/css; charset=utf-8", "content of style.css", false},
        {"/icon.png", "", "image/png", "content of icon.png", false},
        {"/logo.svg", "", "image/svg+xml", "content of logo.svg", false},
        {"/favicon.ico", "", "image/vnd.microsoft.icon", "content of favicon.ico", false},
        {"/notes.txt", "", "text/plain; charset=utf-8", "content of notes.txt", false},
        {"/levels.json", "", "application/json", "content of levels.json", false},
        {"/other.bin", "", "application/octet-stream", "content of other.bin", false},
        {"/sub/inner.txt", "", "text/plain; charset=utf-8", "content of sub/inner.txt", false},
        {"/empty.txt", "", "text/plain; charset=utf-8", "", false},
    };
    for (const ServedFile& c : cases) {
        const std::string extra =
            *c.accept_encoding ? std::string("Accept-Encoding: ") + c.accept_encoding + "\r\n" : "";
        const auto raw = ask(kivo_test::get_request(c.target, extra));
        EXPECT_EQ(raw->status(), 200) << c.target;
        EXPECT_EQ(raw->header("content-type"), c.type) << c.target;
        EXPECT_EQ(raw->body(), c.body) << c.target << " " << c.accept_encoding;
        EXPECT_EQ(raw->header("content-encoding"), c.gzip ? "gzip" : "") << c.target << " " << c.accept_encoding;
        EXPECT_EQ(raw->header("cache-control"), "no-cache") << c.target;
        // Only game.js has a gzipped twin. Vary is expected even when the plain file is sent,
        // since a cache must know that the answer depends on the request's Accept-Encoding.
        const bool has_gz = std::string(c.target).find("game.js") != std::string::npos;
        EXPECT_EQ(raw->header("vary"), has_gz ? "Accept-Encoding" : "")
            << c.target;
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(WebFolder, AFileTheBrowserHasIsNotSentAgain)
{
    const auto first = ask(kivo_test::get_request("/game.js"));
    const std::string etag = first->header("etag");
    ASSERT_FALSE(etag.empty());
    EXPECT_NE(etag, ask(kivo_test::get_request("/game.js", "Accept-Encoding: gzip\r\n"))->header("etag"))
        << "the gzipped file is another";
    // The header may list several tags, and a match on any of them is enough, here the second.
    const auto again = ask(kivo_test::get_request("/game.js", "If-None-Match: \"other\", " + etag + "\r\n"));
    EXPECT_EQ(again->status(), 304);
    EXPECT_EQ(again->header("etag"), etag);
    // The new content is 33 bytes and the old 18, so the change does not rest on the file's time
    // alone, which two quick writes may share.
    write_file(web + "/game.js", "a new game.js, longer than before");
    EXPECT_EQ(ask(kivo_test::get_request("/game.js", "If-None-Match: " + etag + "\r\n"))->status(), 200);
}

TEST_F(WebFolder, ManyRequestsGoOverOneConnection)
{
    RawConnection raw("127.0.0.1", port);
    // Both requests go out in one write, so the second is there before the first is answered. HTTP
    // answers in order, so once the icon's content is in, the notes must be as well.
    raw.send(kivo_test::get_request("/notes.txt") + kivo_test::get_request("/icon.png"));
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.received().find("content of icon.png") != std::string::npos; },
                            {&raw}));
    EXPECT_NE(raw.received().find("content of notes.txt"), std::string::npos);
    EXPECT_FALSE(raw.closed());
}

TEST_F(WebFolder, NothingOutsideTheFolderIsServed)
{
    // %2e is a dot, %2f a slash and %5c a backslash, so these are the same climbs written plainly
    // and escaped. The rest are links, folders, hidden files, absolute paths, control characters
    // and names that don't exist in the folder.
    const char* targets[] = {
        "/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2e%2e%2fsecret.txt", "/sub/../../secret.txt",
        "/%2E%2E/%2E%2E/secret.txt", "/..\\secret.txt", "/%5c..%5csecret.txt", "/up/secret.txt", "/leak.txt",
        "/inside.html", "/sub", "/sub/", "/.hidden", "/%2ehidden", "//etc/passwd", "/%2fetc%2fpasswd", "/a%00b",
        "/a%01b", "/no-such-file", "/secret.txt",
    };
    for (const char* target : targets) {
        // Cleared for each target, so that the count below belongs to this request alone.
        log.clear();
        const auto raw = ask(kivo_test::get_request(target));
        EXPECT_EQ(raw->received().find("the secret"), std::string::npos) << target;
        EXPECT_NE(raw->status(), 200) << target;
        // A status of 0 means that the connection ended without an answer, which is accepted as a
        // refusal too.
        if (raw->status() != 0) {
            EXPECT_TRUE(raw->status() == 400 || raw->status() == 404 || raw->status() == 403)
                << target << " " << raw->status();
        }
        EXPECT_EQ(log.size(), 1u) << target;
    }
    // A NUL byte in the request itself.
    log.clear();
    const auto raw = ask(std::string("GET /index.html\0/../../secret.txt HTTP/1.1\r\nHost: k\r\n\r\n", 54));
    EXPECT_EQ(raw->received().find("the secret"), std::string::npos);
    EXPECT_NE(raw->status(), 200);
}

// The base fixture names a web folder but never creates it. The server must start all the same and
// answer 404.
TEST_F(WebSocket, WithoutAFolderEveryFileIsMissing)
{
    start({}, "127.0.0.1");  // the folder does not exist
    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::get_request("/"));
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.answered() || raw.closed(); }, {&raw}));
    EXPECT_EQ(raw.status(), 404);
    EXPECT_TRUE(logged("no web folder"));
}

// --- slow and idle connections -------------------------------------------------

class SlowConnections : public WebSocket {
protected:
    // Both limits are 1 s, which keeps the tests short. The tests tell them apart by the log:
    // running out of time for a request is logged as a refusal, an idle end after one is not.
    void SetUp() override
    {
        write_file(web + "/index.html", "index");
        net::WebSocketSettings settings;
        settings.header_timeout_s = 1;
        settings.idle_http_s = 1;
        start(settings);
    }
};

TEST_F(SlowConnections, AConnectionThatSaysNothingIsClosed)
{
    RawConnection raw("127.0.0.1", port);
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.closed(); }, {&raw}));
    EXPECT_TRUE(logged("no whole request within 1 s"));
}

TEST_F(SlowConnections, HeadersThatTrickleInAreCutOff)
{
    RawConnection raw("127.0.0.1", port);
    // A byte every 50 ms: the whole request would take many seconds.
    const std::string request = kivo_test::get_request("/", "X-Padding: " + std::string(200, 'p') + "\r\n");
    size_t sent = 0;
    auto next_byte = std::chrono::steady_clock::now();
    // serve_until calls this once a pass, so it also does the sending. The next time is counted
    // from the last due time and not from now, so a slow pass is made up for afterwards.
    ASSERT_TRUE(serve_until({&server}, [&] {
        if (sent < request.size() && std::chrono::steady_clock::now() >= next_byte) {
            raw.send(request.substr(sent++, 1));
            next_byte += std::chrono::milliseconds(50);
        }
        return raw.closed();
    }, {&raw}));
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(raw.status(), 0);
    EXPECT_TRUE(logged("no whole request within 1 s"));
}

TEST_F(SlowConnections, AnUpgradeLeftHalfDoneIsClosed)
{
    RawConnection raw("127.0.0.1", port);
    const std::string request = kivo_test::upgrade_request();
    // Leaves off the last line break, so the empty line that ends the headers never comes and the
    // upgrade stays incomplete.
    raw.send(request.substr(0, request.size() - 2));
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.closed(); }, {&raw}));
    EXPECT_EQ(server.count(Kind::Connected), 0u);
}

TEST_F(SlowConnections, AnIdleHttpConnectionIsClosedAfterItsRequest)
{
    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::get_request("/"));
    ASSERT_TRUE(serve_until({&server}, [&] { return raw.closed(); }, {&raw}));
    EXPECT_EQ(raw.body(), "index");
    EXPECT_FALSE(logged("no whole request")) << "a connection idle after its request is no refusal";
}

// --- the limits on connections ----------------------------------------------------

struct Limits {
    // In each case one limit is far above the other, so only the lower one can be reached.
    const char* name;
    int per_address;
    int in_all;
    const char* logged;
};

class ConnectionLimits : public WebSocket, public testing::WithParamInterface<Limits> {};

// Fills the server up to the lower limit, 3 or 2 connections, then checks that one more is closed,
// that the others stay open and that a freed place can be used again.
TEST_P(ConnectionLimits, TurnAwayTheOneTooMany)
{
    net::WebSocketSettings settings;
    settings.connections_per_address = GetParam().per_address;
    settings.connections = GetParam().in_all;
    start(settings);
    const int allowed = std::min(GetParam().per_address, GetParam().in_all);
    // Held by pointer, so the addresses kept in `all` stay valid however the vector grows.
    std::vector<std::unique_ptr<RawConnection>> raws;
    for (int i = 0; i < allowed; ++i) {
        raws.push_back(std::make_unique<RawConnection>("127.0.0.1", port));
        raws.back()->send(kivo_test::upgrade_request());
    }
    std::vector<RawConnection*> all;
    for (auto& r : raws) all.push_back(r.get());
    ASSERT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Connected) == static_cast<size_t>(allowed); },
                            all));
    // Sends nothing, so it is turned away for connecting and not for anything that it asked.
    RawConnection extra("127.0.0.1", port);
    all.push_back(&extra);
    ASSERT_TRUE(serve_until({&server}, [&] { return extra.closed(); }, all));
    EXPECT_TRUE(logged(GetParam().logged)) << (log.empty() ? "" : log.back());
    for (RawConnection* r : all) EXPECT_TRUE(r == &extra || !r->closed());

    // Once one goes, another may come.
    raws.front()->close();
    // The server has to notice the end before the next one connects, or the place would still
    // count as taken.
    ASSERT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Disconnected) == 1; }, all));
    RawConnection again("127.0.0.1", port);
    again.send(kivo_test::upgrade_request());
    // Connected events add up and are not reduced by an end, so with 3 allowed the newcomer makes
    // it 4.
    const auto one_more = static_cast<size_t>(allowed) + 1;
    EXPECT_TRUE(serve_until({&server}, [&] { return server.count(Kind::Connected) == one_more; },
                            {&again}));
}

INSTANTIATE_TEST_SUITE_P(WebSocket, ConnectionLimits,
                         testing::Values(Limits{"FromOneAddress", 3, 100, "3 from that address already"},
                                         Limits{"InAll", 100, 2, "2 connections already"}),
                         case_name<Limits>);

// --- IPv6 ---------------------------------------------------------------------------

TEST_F(WebSocket, EveryInterfaceMeansIPv6AndIPv4)
{
    if (!kivo_test::has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    start({}, "");
    Served v6 = connect_client("::1");
    ASSERT_TRUE(v6.transport);
    // Taken before the IPv4 client connects, because server_peer() then means that one.
    const net::PeerId v6_peer = server_peer();
    EXPECT_EQ(server.transport->address(v6_peer).rfind("[::1]:", 0), 0u) << server.transport->address(v6_peer);
    EXPECT_EQ(v6.transport->address(host_peer), "[::1]:" + std::to_string(port));
    Served v4 = connect_client("127.0.0.1");
    ASSERT_TRUE(v4.transport);
    // An IPv4 client must show up in its usual form, not as an IPv6 address with the IPv4 one
    // mapped into it.
    EXPECT_EQ(server.transport->address(server_peer()).rfind("127.0.0.1:", 0), 0u);

    v6.transport->send(host_peer, message(10, 1), true);
    server.transport->send(v6_peer, message(20, 2), true);
    ASSERT_TRUE(serve_until({&server, &v6, &v4},
                            [&] { return server.count(Kind::Received) == 1 && v6.count(Kind::Received) == 1; }));
    EXPECT_EQ(server.of(Kind::Received)[0].peer, v6_peer);
    EXPECT_EQ(v6.of(Kind::Received)[0].bytes, message(20, 2));
}

TEST_F(WebSocket, AGivenAddressIsTheOnlyOne)
{
    start({}, "127.0.0.1");
    RawConnection elsewhere("127.0.0.2", port);
    EXPECT_FALSE(elsewhere.open());
    int taken = port;
    // Starts as ok, so the checks below hold only if the failing call writes its result.
    net::Opened opened = net::Opened::ok;
    EXPECT_EQ(net::ws_listen("127.0.0.1", taken, {}, opened), nullptr);
    EXPECT_EQ(opened, net::Opened::cannot_open);
    EXPECT_EQ(net::ws_listen("no-such-host.invalid", taken, {}, opened), nullptr);
    EXPECT_EQ(opened, net::Opened::no_such_address);
}

// --- one transport over two ---------------------------------------------------------

TEST(MergedTransport, PeersOfEachPartKeepNamesOfTheirOwn)
{
    net::LoopbackNetwork network;
    std::vector<std::unique_ptr<net::Transport>> parts;
    parts.push_back(network.listen("a"));
    parts.push_back(network.listen("b"));
    const std::unique_ptr<net::Transport> both = net::merged(std::move(parts));
    net::PeerId to_a = 0;
    net::PeerId to_b = 0;
    const auto at_a = network.connect("a", to_a);
    const auto at_b = network.connect("b", to_b);

    TransportEvent e;
    std::vector<net::PeerId> ids;
    // Both connections are waiting already, so one drain collects them. The order matters below:
    // ids[0] has to be the peer of "a" and ids[1] that of "b".
    while (both->next(e, 0)) {
        EXPECT_EQ(e.kind, Kind::Connected);
        ids.push_back(e.peer);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]) << "both parts name their first peer 1";
    both->send(ids[0], {1}, true);
    both->send(ids[1], {2}, true);
    // The first event is the client's own Connected and the second is the message, which
    // overwrites it in `e`.
    ASSERT_TRUE(at_a->next(e, 0));
    ASSERT_TRUE(at_a->next(e, 0));
    EXPECT_EQ(e.bytes, Bytes{1});
    ASSERT_TRUE(at_b->next(e, 0));
    ASSERT_TRUE(at_b->next(e, 0));
    EXPECT_EQ(e.bytes, Bytes{2});

    // The message was sent before the end, so it must come out first even though the end is an
    // immediate one.
    at_b->send(to_b, {3}, true);
    at_b->disconnect(to_b, false);
    ASSERT_TRUE(both->next(e, 0));
    EXPECT_EQ(e.peer, ids[1]);
    EXPECT_EQ(e.bytes, Bytes{3});
    ASSERT_TRUE(both->next(e, 0));
    EXPECT_EQ(e.kind, Kind::Disconnected);
    EXPECT_EQ(e.peer, ids[1]);
    EXPECT_FALSE(both->connected(ids[1]));
    EXPECT_TRUE(both->connected(ids[0]));
    EXPECT_EQ(both->address(ids[0]), "loopback:1");
}

// ENet runs over UDP and WebSocket over TCP, whose ports are counted separately, so both can hold
// the same number. The first listen picks a free port and writes it to `port`; the second is asked
// for that very one.
TEST(MergedTransport, EnetAndWebSocketShareOnePortNumber)
{
    int port = 0;
    net::Opened opened = net::Opened::cannot_open;
    std::vector<std::unique_ptr<net::Transport>> parts;
    parts.push_back(net::enet_listen("127.0.0.1", port, opened));
    ASSERT_EQ(opened, net::Opened::ok);
    parts.push_back(net::ws_listen("127.0.0.1", port, {}, opened));
    ASSERT_EQ(opened, net::Opened::ok);
    Served host{net::merged(std::move(parts)), {}};
    EXPECT_GE(host.transport->socket_fd(), 0);

    net::PeerId enet_host = 0;
    net::PeerId ws_host = 0;
    Served by_udp{net::enet_connect("127.0.0.1", port, enet_host, opened), {}};
    Served by_tcp{net::ws_connect("127.0.0.1", port, "/session", ws_host, opened), {}};
    ASSERT_TRUE(serve_until({&host, &by_udp, &by_tcp}, [&] { return host.count(Kind::Connected) == 2; }));
    by_udp.transport->send(enet_host, {1}, true);
    by_tcp.transport->send(ws_host, {2}, true);
    ASSERT_TRUE(serve_until({&host, &by_udp, &by_tcp}, [&] { return host.count(Kind::Received) == 2; }));
    // Answers each peer with its own byte followed by 9, so {1} comes back as {1, 9} and {2} as
    // {2, 9}. A reply sent through the wrong part would show at once.
    for (const TransportEvent& got : host.of(Kind::Received)) host.transport->send(got.peer, {got.bytes[0], 9}, true);
    host.transport->flush();
    ASSERT_TRUE(serve_until({&host, &by_udp, &by_tcp},
                            [&] { return by_udp.count(Kind::Received) == 1 && by_tcp.count(Kind::Received) == 1; }));
    EXPECT_EQ(by_udp.of(Kind::Received)[0].bytes, (Bytes{1, 9}));
    EXPECT_EQ(by_tcp.of(Kind::Received)[0].bytes, (Bytes{2, 9}));
}

// --- the log of refusals --------------------------------------------------------------

TEST(LimitedLog, AFloodIsToldInAFewLines)
{
    std::vector<std::string> lines;
    net::LimitedLog log([&](const std::string& l) { lines.push_back(l); }, 3);
    for (int i = 0; i < 10; ++i) log.say("refused " + std::to_string(i), 1000 + i);
    EXPECT_EQ(lines, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));
    log.catch_up(900000);
    EXPECT_EQ(lines.size(), 3u) << "the second is not over";
    log.catch_up(1001000);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "... and 7 more like them within a second");
    log.say("refused again", 1002000);
    EXPECT_EQ(lines.back(), "refused again");
}

}  // namespace
