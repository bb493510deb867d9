// SPDX-License-Identifier: GPL-2.0-or-later
// Online play in the page: an address ending in #ROOM joins that room of the
// server that served the page, over WebSocket; without one, "Play online"
// opens a new room there, and the page shows the room's link and its QR code
// (Debian's qrcode-generator) for friends to join from.
'use strict';

const kivoOnline = (function () {
  const roomPattern = /^[A-Za-z0-9_-]{1,32}$/;
  // The server's address as the game's --join takes it, with the port that
  // served the page.
  const server = location.hostname + ':' + (location.port || (location.protocol === 'https:' ? '443' : '80'));
  const onlineOptions = ['--join', '--watch', '--host'];

  function room() {
    const name = location.hash.slice(1);
    return roomPattern.test(name) ? name : '';
  }

  function linkTo(name) {
    return location.origin + location.pathname.replace(/index\.html$/, '') + '#' + name;
  }

  // The command line with the room of the address, unless it plays online already.
  function withRoom(args) {
    const name = room();
    if (!name || args.some((a) => onlineOptions.includes(a))) return args;
    return args.concat(['--join', server + '/' + name]);
  }

  function showRoom(name) {
    const box = document.getElementById('online');
    if (!box) return;
    const link = linkTo(name);
    document.getElementById('play-online').hidden = true;
    const a = document.getElementById('room-link');
    a.href = link;
    a.textContent = link;
    const code = qrcode(0, 'M');
    code.addData(link);
    code.make();
    const picture = document.getElementById('room-code');
    picture.src = code.createDataURL(4, 2);
    picture.alt = 'QR code of ' + link;
    document.getElementById('room').hidden = false;
  }

  // The game's line for a room it opened: "opened the room kivo --join
  // HOST:PORT/NAME or http://HOST:PORT/#NAME". The address becomes the room's,
  // so that a reload joins it again.
  function heard(line) {
    const opened = /^kivo: opened the room .*#([A-Za-z0-9_-]{1,32})$/.exec(line);
    if (!opened) return false;
    history.replaceState(null, '', location.pathname + '#' + opened[1]);
    showRoom(opened[1]);
    return true;
  }

  // Opens a new room on the server: the page starts again with --join SERVER/.
  function playOnline() {
    location.href = location.pathname + '?args=' + encodeURIComponent('--join ' + server + '/');
  }

  function setUp(headless) {
    const button = document.getElementById('play-online');
    if (!button || headless) return;
    const params = new URLSearchParams(location.search);
    const inRoom = room() !== '';
    button.hidden = inRoom || (params.get('args') || '').split(' ').some((a) => onlineOptions.includes(a));
    button.addEventListener('click', playOnline);
    if (inRoom) showRoom(room());
  }

  return { withRoom, heard, setUp };
})();
