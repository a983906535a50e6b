#pragma once

struct xcb_connection_t;

// The connection to the X server while the program runs on Qt's X platform
// (xcb); null on any other, also where a platform offers Qt's X11 interface
// without a connection (offscreen).
xcb_connection_t *XConnection();
