/*
 * Opens a short-lived Wayland connection, asks the compositor for one activation token and closes
 * the connection again. The listeners write what arrives into a single TRequest on the stack, and
 * dispatchUntil runs them on the calling thread until the awaited flag is set. A first round trip
 * finds the activation global, then a second wait covers the token. Both waits draw on the same
 * deadline, and each failure ends in an empty token.
 */
#include "platform/window/WaylandToken.h"

#include <QDeadlineTimer>

#include <cstring>
#include <poll.h>
#include <wayland-client.h>
#include <xdg-activation-v1-client-protocol.h>

namespace {

struct TRequest
{
    xdg_activation_v1 *Activation = nullptr;
    QByteArray Token;
    bool Done = false;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *request = static_cast<TRequest *>(data);
    // The compositor announces its globals one by one; without a match, Activation stays null and
    // no token is asked for.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        request->Activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void globalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

void tokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    auto *request = static_cast<TRequest *>(data);
    // Copied here, because the string belongs to the event and is gone once the handler returns.
    request->Token = token;
    request->Done = true;
}

const xdg_activation_token_v1_listener tokenListener = {tokenDone};

// Dispatches the events of `display` until `done` holds, the connection
// fails or `deadline` passes: a compositor that stopped answering does not
// stop the program.
void dispatchUntil(wl_display *display, const bool &done, const QDeadlineTimer &deadline)
{
    while (!done) {
        // Reading can be prepared only while the queue is empty, so events already queued are
        // dispatched first. One of them may set `done`, hence the test before going on to poll.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return;
            if (done)
                return;
        }
        // Requests sit in the client's buffer until flushed; polling without this could wait for
        // an answer to a question never sent.
        wl_display_flush(display);
        pollfd wait = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&wait, 1, int(deadline.remainingTime())) <= 0) {
            // A prepared read must be either carried out or cancelled.
            wl_display_cancel_read(display);
            return;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return;
    }
}

// Waits for the compositor to have handled every request sent so far.
bool roundTrip(wl_display *display, const QDeadlineTimer &deadline)
{
    bool synced = false;
    wl_callback *callback = wl_display_sync(display);
    static const wl_callback_listener listener = {
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &synced);
    dispatchUntil(display, synced, deadline);
    // Destroyed before `synced` goes out of scope, so a late answer cannot write to it.
    wl_callback_destroy(callback);
    return synced;
}

} // namespace

QByteArray RequestActivationToken(const QByteArray &appId)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    // One budget for both waits: if the round trip takes 300 ms, 700 ms remain for the token.
    const QDeadlineTimer deadline(1000);
    TRequest request;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &request);
    if (roundTrip(display, deadline) && request.Activation) {
        xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(request.Activation);
        xdg_activation_token_v1_add_listener(token, &tokenListener, &request);
        if (!appId.isEmpty())
            xdg_activation_token_v1_set_app_id(token, appId.constData());
        xdg_activation_token_v1_commit(token);
        dispatchUntil(display, request.Done, deadline);
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(request.Activation);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return request.Token;
}
