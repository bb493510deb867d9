// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of kivo-server's side on TCP, run as a process on loopback: the web
// folder's files, the session over WebSocket in a room beside ENet machines,
// and each hostile input refused with its connection closed and a line in
// the server's log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/net_message.h"
#include "platform/net/transport.h"
#include "platform/net/version.h"
#include "support/kivo_run.h"
#include "support/net_session.h"
#include "support/raw_websocket.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::Machine;
using kivo_test::RawConnection;
using kivo_test::Script;

// Nothing waited for takes this long unless the server is broken.
constexpr auto give_up_after = std::chrono::seconds(40);

// Makes the missing folders on the way first, since opening a stream does not create them. Binary
// mode keeps the content byte for byte.
void write_file(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Reads `raw` until `done`, or gives up.
bool read_until(RawConnection& raw, const std::function<bool()>& done)
{
    // The deadline is set once, so data that keep trickling in do not extend it. The condition is
    // tested before the first read, and one that already holds returns at once.
    const auto until = std::chrono::steady_clock::now() + give_up_after;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        raw.read();
        usleep(2000);
    }
    return true;
}

// Gives each test its own web folder and server process. The folder holds two files to serve and
// two links that lead out of it, to a secret one level up.
class WebServer : public testing::Test {
protected:
    void SetUp() override
    {
        write_file(web + "/index.html", "the page");
        write_file(web + "/sub/inner.js", "inner");
        write_file(tmp + "/secret.txt", "the secret");
        // A relative link is resolved from the folder it lies in, so leak.txt leads to the secret
        // beside web, and up leads to the folder that holds both.
        fs::create_symlink("../secret.txt", web + "/leak.txt");
        fs::create_directory_symlink("..", web + "/up");
        // Port 0 lets the system choose a free one, so tests can run side by side. The number is
        // then asked from the started server.
        server = kivo_test::start_server("127.0.0.1:0", {}, {"--web", web, "--connections-per-address", "6"});
        port = kivo_test::server_port(server);
        ASSERT_GT(port, 0) << kivo_test::read_text(server.dir + "/stderr.txt");
    }

    // GoogleTest calls this even after a failed test. The status check makes every test also
    // require that the server outlived its input and ended normally.
    void TearDown() override
    {
        kivo_test::stop_server(server);
        EXPECT_EQ(server.run.status, 0) << server.run.err;
    }

    // Waits for the text, because the log line may come later than the answer or the close that
    // the test has seen.
    bool logged(const std::string& text, int timeout_ms = 10000) const
    {
        return kivo_test::wait_for_line(server, "stdout.txt", text, timeout_ms);
    }

    // Members are initialised in the order of declaration, so tmp has to stay above web, which is
    // built from it.
    std::string tmp = kivo_test::make_temp_dir();
    std::string web = tmp + "/web";
    Machine server;
    int port = 0;
};

TEST_F(WebServer, ServesThePageAndItsFilesWithTheirTypes)
{
    for (const auto& [target, type, body] : {std::tuple{"/", "text/html; charset=utf-8", "the page"},
                                             std::tuple{"/sub/inner.js", "text/javascript; charset=utf-8", "inner"}}) {
        RawConnection raw("127.0.0.1", port);
        raw.send(kivo_test::get_request(target));
        // A close ends the wait too, so a dropped connection fails in the checks below without the
        // full 40 s.
        ASSERT_TRUE(read_until(raw, [&] { return raw.answered() || raw.closed(); })) << target;
        EXPECT_EQ(raw.status(), 200) << target;
        EXPECT_EQ(raw.header("content-type"), type) << target;
        EXPECT_EQ(raw.body(), body) << target;
    }
    RawConnection head("127.0.0.1", port);
    head.send("HEAD / HTTP/1.1\r\nHost: k\r\n\r\n");
    ASSERT_TRUE(read_until(head, [&] { return head.answered() || head.closed(); }));
    EXPECT_EQ(head.status(), 200);
    // "the page" is 8 bytes long. HEAD announces the length that GET would send, but leaves out
    // the bytes.
    EXPECT_EQ(head.header("content-length"), "8");
    EXPECT_EQ(head.received().find("the page"), std::string::npos) << "a HEAD has no body";
}

// A hostile request or frame, what it sends, and the log's word for it.
struct Hostile {
    const char* name;
    std::string bytes;
    bool upgrade_first;  // the bytes go once the connection is a WebSocket
    const char* logged;
};

// GoogleTest puts this name into the test's name, so it has to be unique and made of letters,
// digits and underscores.
std::string name_of(const testing::TestParamInfo<Hostile>& c)
{
    return c.param.name;
}

class HostileInput : public WebServer, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileInput, IsRefusedAndLogged)
{
    const Hostile& h = GetParam();
    RawConnection raw("127.0.0.1", port);
    if (h.upgrade_first) {
        raw.send(kivo_test::upgrade_request());
        ASSERT_TRUE(read_until(raw, [&] { return raw.answered() || raw.closed(); }));
        ASSERT_EQ(raw.status(), 101);
    }
    raw.send(h.bytes);
    // After an upgrade the connection already counts as answered because of the 101, so only a
    // close tells that the frame was refused. A plain request may be refused by an answer or by a
    // close.
    ASSERT_TRUE(read_until(raw, [&] { return raw.closed() || (!h.upgrade_first && raw.answered()); }));
    EXPECT_EQ(raw.received().find("the secret"), std::string::npos);
    if (!h.upgrade_first) {
        // Status 0 stands for a connection closed without an HTTP answer, which is as good a
        // refusal as an error status.
        EXPECT_TRUE(raw.status() >= 400 || raw.status() == 0) << raw.status();
    }
    EXPECT_TRUE(logged(h.logged)) << kivo_test::read_text(server.dir + "/stdout.txt");
}

// The target goes in as written, so dots and percent escapes reach the server untouched.
std::string request_of(const std::string& method, const std::string& target)
{
    return method + " " + target + " HTTP/1.1\r\nHost: k\r\n\r\n";
}

// The two frame cases differ in what is really sent. The first carries one byte more than the
// largest message, while the second claims 2^40 bytes and brings 100, so the server has to refuse
// it by the header and not wait for the rest.
INSTANTIATE_TEST_SUITE_P(
    WebServer, HostileInput,
    testing::Values(
        Hostile{"DotDot", request_of("GET", "/../secret.txt"), false, "refused /"},
        Hostile{"EncodedDotDot", request_of("GET", "/%2e%2e/secret.txt"), false, "refused /"},
        Hostile{"EncodedSlashes", request_of("GET", "/..%2f..%2fsecret.txt"), false, "refused /"},
        Hostile{"AbsolutePath", request_of("GET", "//etc/passwd"), false, "refused /"},
        Hostile{"SymlinkOut", request_of("GET", "/leak.txt"), false, "refused /leak.txt"},
        Hostile{"SymlinkedFolder", request_of("GET", "/up/secret.txt"), false, "refused /up/secret.txt"},
        Hostile{"FolderListing", request_of("GET", "/sub/"), false, "refused /sub/"},
        Hostile{"Post", request_of("POST", "/"), false, "neither GET nor HEAD"},
        Hostile{"OtherWebSocketPath", kivo_test::upgrade_request("/other"), false, "refused a WebSocket on /other"},
        Hostile{"FrameOverTheLargestMessage", kivo_test::client_frame(2, std::string(net::max_message_bytes + 1, 'k')),
                true, "a message over"},
        Hostile{"ClaimOfAHugeFrame", kivo_test::client_frame(2, std::string(100, 'k'), true, int64_t{1} << 40), true,
                "a message over"}),
    name_of);

TEST_F(WebServer, SlowAndIdleConnectionsAreTimedOut)
{
    RawConnection idle("127.0.0.1", port);
    RawConnection trickle("127.0.0.1", port);
    const std::string request = kivo_test::upgrade_request();
    size_t sent = 0;
    // A byte every 100 ms: the whole upgrade would take half a minute.
    ASSERT_TRUE(read_until(idle, [&] {
        // The bytes keep coming, so a limit on silence alone would let this connection live. The
        // limit has to cover the whole request: 10 s at 100 ms a byte is about 100 bytes.
        if (sent < request.size()) trickle.send(request.substr(sent++, 1));
        usleep(100000);
        trickle.read();
        return idle.closed() && trickle.closed();
    }));
    // Some of the request was still unsent at the close, so the server did not simply get a whole
    // one.
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(trickle.status(), 0);
    EXPECT_TRUE(logged("no whole request within 10 s"));
}

TEST_F(WebServer, ConnectionsFromOneAddressAreLimited)
{
    // The connections are kept in the vector so that all six are still in use when the seventh
    // comes.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<RawConnection>("127.0.0.1", port));
        held.back()->send(kivo_test::get_request("/"));
        // Waiting for each answer makes sure that the server has taken this connection before the
        // next one is opened.
        ASSERT_TRUE(read_until(*held.back(), [&] { return held.back()->answered(); }));
    }
    RawConnection extra("127.0.0.1", port);
    ASSERT_TRUE(read_until(extra, [&] { return extra.closed(); }));
    EXPECT_EQ(extra.status(), 0);
    EXPECT_TRUE(logged("6 from that address already"));
}

// A machine over WebSocket in the room of a native machine over ENet: the
// room answers it with the session's own messages, here that its data differ.
TEST_F(WebServer, AWebSocketMachineMeetsAnEnetMachineInOneRoom)
{
    kivo_test::MachineSetup setup;
    setup.args = {"--join", "127.0.0.1:" + std::to_string(port) + "/kitchen", "--expect", "2"};
    Script script;
    script.at(20000).close(0);
    Machine native = kivo_test::start_machine(script.text(), setup);
    // The native machine has to be in the room first, or the hello below would have nobody to
    // differ from. The log shortens the room's name "kitchen" to "ki...".
    ASSERT_TRUE(logged("room ki... opened by 127.0.0.1:")) << kivo_test::read_text(server.dir + "/stdout.txt");

    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::upgrade_request());
    ASSERT_TRUE(read_until(raw, [&] { return raw.answered() || raw.closed(); }));
    ASSERT_EQ(raw.status(), 101);
    // Protocol and program version are the real ones, so that neither is a reason to refuse.
    // Nothing is filled in about the data, which leaves that as the difference.
    net::Message hello;
    hello.type = net::Message::Type::Hello;
    hello.token = net::protocol_version;
    hello.text = program::version();
    hello.name = "web";
    hello.to_room = true;
    hello.room = "kitchen";
    const std::vector<uint8_t> bytes = net::encode(hello);
    raw.send(kivo_test::client_frame(2, std::string(bytes.begin(), bytes.end())));
    net::Message answer;
    ASSERT_TRUE(read_until(raw, [&] {
        // The first binary frame that decodes as a message ends the wait. A close ends it as well,
        // and the check of the type then has to judge what is in answer.
        for (const RawConnection::Frame& f : raw.frames())
            if (f.opcode == 2 && net::decode(reinterpret_cast<const uint8_t*>(f.payload.data()), f.payload.size(), answer))
                return true;
        return raw.closed();
    }));
    EXPECT_EQ(answer.type, net::Message::Type::Refuse);
    EXPECT_NE(answer.text.find("data"), std::string::npos) << answer.text;
    // The script would close the native machine only at 20000 ms, so the signal saves the wait.
    kill(native.pid, SIGTERM);
    kivo_test::finish(native);
}

}  // namespace

// A host of today serves the page and the session over TCP at its port too.
TEST(Hosting, AlsoTakesWebSocketMachinesAtItsPort)
{
    kivo_test::MachineSetup setup;
    setup.args = {"--host", "127.0.0.1:0", "--expect", "2"};
    Script script;
    script.at(20000).close(0);
    Machine host = kivo_test::start_machine(script.text(), setup);
    const int port = kivo_test::hosting_port(host);
    ASSERT_GT(port, 0) << kivo_test::read_text(host.dir + "/stderr.txt");

    RawConnection page("127.0.0.1", port);
    page.send(kivo_test::get_request("/"));
    ASSERT_TRUE(read_until(page, [&] { return page.answered() || page.closed(); }));
    // Any HTTP status will do, since the test asks whether HTTP is spoken at this port and not
    // which page is there.
    EXPECT_NE(page.status(), 0) << "HTTP answers at the host's port";

    RawConnection raw("127.0.0.1", port);
    raw.send(kivo_test::upgrade_request());
    ASSERT_TRUE(read_until(raw, [&] { return raw.answered() || raw.closed(); }));
    EXPECT_EQ(raw.status(), 101);
    // The frame itself is well formed, so the close has to come from its content, which is no
    // session message.
    raw.send(kivo_test::client_frame(2, "not a KIVO message"));
    EXPECT_TRUE(read_until(raw, [&] { return raw.closed(); })) << "the host drops what is no hello";
    kill(host.pid, SIGTERM);
    kivo_test::finish(host);
}
