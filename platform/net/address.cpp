// SPDX-License-Identifier: GPL-2.0-or-later
// Addresses as players write them.
#include "platform/net/address.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/net/net_message.h"

namespace net {
namespace {

// Reads the addresses that players type and writes them back as text, links and the key that
// limits count by. parse_address strips the web form, splits off the room, and then tells a lone
// port, an IPv6 address and a plain host apart, in that order. parse_port serves all three: it
// takes one to five digits up to 65535, and the length limit keeps std::stoi from overflowing.
bool parse_port(const std::string& digits, int& port)
{
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

// "http://HOST:PORT/#ROOM" as "HOST:PORT/ROOM".
std::string without_web_form(std::string text)
{
    for (const char* scheme : {"http://", "https://"})
        if (text.rfind(scheme, 0) == 0) {
            text.erase(0, std::string(scheme).size());
            // Drops the # alone and keeps the slash, so parse_address finds the room as in the
            // plain form: HOST/#ABC becomes HOST/ABC.
            if (const size_t hash = text.find("/#"); hash != std::string::npos) text.erase(hash + 1, 1);
        }
    return text;
}

// "[IPV6]" or "[IPV6]:PORT", or an IPv6 address bare, with no port.
bool is_ipv6(const std::string& text)
{
    // Two colons or more mean IPv6. With one colon both searches find the same place, and with
    // none both give npos.
    return text.rfind('[', 0) == 0 || text.find(':') != text.rfind(':');
}

bool take_ipv6(const std::string& text, Address& address)
{
    if (text[0] != '[') {
        address.host = text;
        return true;
    }
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    address.host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    // Brackets are for IPv6 alone, so a name within them is refused.
    if (address.host.find(':') == std::string::npos) return false;
    return rest.empty() || (rest[0] == ':' && parse_port(rest.substr(1), address.port));
}

}  // namespace

bool parse_address(const std::string& given, bool rooms, Address& address)
{
    // Starts from the defaults, so parts that the text leaves out keep them. After a false return
    // the address may be partly filled.
    address = Address();
    std::string text = rooms ? without_web_form(given) : given;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        if (!rooms) return false;
        address.to_room = true;
        address.room = text.substr(slash + 1);
        text.resize(slash);
        if (!address.room.empty() && !valid_room(address.room)) return false;
    }
    const bool only_port = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // Digits alone are a port with an empty host, which a room cannot have.
    if (only_port) return !address.to_room && parse_port(text, address.port);
    if (is_ipv6(text)) return take_ipv6(text, address);
    const size_t colon = text.rfind(':');
    // Without a colon the position is npos, and substr takes the whole text.
    address.host = text.substr(0, colon);
    if (colon != std::string::npos && !parse_port(text.substr(colon + 1), address.port)) return false;
    return address.host.find(':') == std::string::npos && (!address.to_room || !address.host.empty());
}

std::string host_and_port(const Address& address)
{
    // Without the brackets the port would run into the address's own colons.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

bool over_websocket(const Address& address)
{
    return address.host.find(':') != std::string::npos;
}

std::string web_link(const std::string& host_and_port, const std::string& room)
{
    return "http://" + host_and_port + "/#" + room;
}

std::string room_link(const std::string& host_and_port, const std::string& room)
{
    return "kivo --join " + host_and_port + "/" + room + " or " + web_link(host_and_port, room);
}

std::string counted_as(const std::string& peer_address)
{
    const std::string ip = peer_address.substr(0, peer_address.rfind(':'));
    in6_addr v6{};
    if (ip.size() < 2 || ip.front() != '[' || inet_pton(AF_INET6, ip.substr(1, ip.size() - 2).c_str(), &v6) != 1)
        return ip;
    // Clears the last 8 of the 16 bytes, so peers that differ just there get the same text.
    std::memset(v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace net
