/*
 * Gives tests direct access to an X server beside JUCE's own: a private Xvfb to draw on, screen
 * pixels, top-level windows found by title, close requests and a bare host window. Each operation
 * opens its own short-lived connection to the server $DISPLAY names, through Xlib functions looked
 * up at run time. usePrivateXServer changes $DISPLAY, so it has to run before anything connects;
 * connections opened earlier stay on the old server. Two connections are deliberately left open,
 * since the server ties atoms or windows to them. The Xlib error handler is state of the whole
 * process, which findTopWindow swaps for the length of its walk and ignoreXErrors replaces for
 * good.
 */
#include "support/ScreenGrab.h"

// Xlib only here: its macros (None, Bool, Status...) stay out of the JUCE files.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hosteditor
{
namespace
{
// libX11 is opened at run time, as JUCE itself does, so the test links nothing more.
struct Xlib
{
    // RTLD_NODELETE keeps the library mapped after the destructor's dlclose. Displays left open
    // and an installed error handler therefore outlive the object that set them up.
    void* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XDefaultRootWindow) rootWindow = nullptr;
    decltype (&XGetImage) getImage = nullptr;
    decltype (&XSync) sync = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XQueryTree) queryTree = nullptr;
    decltype (&XGetWMName) getWMName = nullptr;
    decltype (&XGetWindowAttributes) getAttributes = nullptr;
    decltype (&XTranslateCoordinates) translate = nullptr;
    decltype (&XSendEvent) sendEvent = nullptr;
    decltype (&XFree) free = nullptr;
    decltype (&XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype (&XMapWindow) mapWindow = nullptr;
    decltype (&XSetErrorHandler) setErrorHandler = nullptr;

    Xlib()
    {
        if (lib == nullptr)
            return;
        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (lib, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (lib, "XCloseDisplay"));
        rootWindow = reinterpret_cast<decltype (rootWindow)> (dlsym (lib, "XDefaultRootWindow"));
        getImage = reinterpret_cast<decltype (getImage)> (dlsym (lib, "XGetImage"));
        sync = reinterpret_cast<decltype (sync)> (dlsym (lib, "XSync"));
        internAtom = reinterpret_cast<decltype (internAtom)> (dlsym (lib, "XInternAtom"));
        queryTree = reinterpret_cast<decltype (queryTree)> (dlsym (lib, "XQueryTree"));
        getWMName = reinterpret_cast<decltype (getWMName)> (dlsym (lib, "XGetWMName"));
        getAttributes = reinterpret_cast<decltype (getAttributes)> (dlsym (lib, "XGetWindowAttributes"));
        translate = reinterpret_cast<decltype (translate)> (dlsym (lib, "XTranslateCoordinates"));
        sendEvent = reinterpret_cast<decltype (sendEvent)> (dlsym (lib, "XSendEvent"));
        free = reinterpret_cast<decltype (free)> (dlsym (lib, "XFree"));
        createSimpleWindow = reinterpret_cast<decltype (createSimpleWindow)> (dlsym (lib, "XCreateSimpleWindow"));
        mapWindow = reinterpret_cast<decltype (mapWindow)> (dlsym (lib, "XMapWindow"));
        setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (dlsym (lib, "XSetErrorHandler"));
    }
    ~Xlib()
    {
        if (lib != nullptr)
            dlclose (lib);
    }
    bool ok() const
    {
        // One missing symbol counts as no Xlib at all, so callers check once and then call through
        // the pointers without further tests.
        return openDisplay && closeDisplay && rootWindow && getImage && sync && internAtom && queryTree && getWMName
               && getAttributes && translate && sendEvent && free && createSimpleWindow && mapWindow && setErrorHandler;
    }
};

// A connection to the X server named by $DISPLAY (null when there is none), with
// Xlib's calls; closed when it goes, unless kept open for the rest of the process.
struct Connection : Xlib
{
    // The base class is built first, so the function pointers are already filled in when ok() runs
    // here.
    Display* display = ok() ? openDisplay (nullptr) : nullptr;
    bool kept = false;

    Connection() = default;
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;
    ~Connection()
    {
        if (display != nullptr && ! kept)
            closeDisplay (display);
    }
};
} // namespace

// Interns the names with only_if_exists False, which creates those that are missing. A client that
// merely looks them up then finds them even though no window manager has run on this server. False
// when there is no connection.
bool createWindowManagerAtoms()
{
    Connection x11;
    Display* display = x11.display;
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                              "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS" })
        x11.internAtom (display, name, False);
    x11.sync (display, False);
    // Kept open on purpose: an X server without clients resets itself and
    // forgets its atoms, so this connection lasts as long as the process.
    x11.kept = true;
    return true;
}

namespace
{
// Set only once Xvfb has reported its display number; until then the exit handler has nothing to
// end.
pid_t privateServer = -1;

// Runs at normal exit through atexit. The wait after the signal reaps the child, so the test ends
// after its server does.
void endPrivateServer()
{
    if (privateServer > 0)
    {
        kill (privateServer, SIGTERM);
        waitpid (privateServer, nullptr, 0);
    }
}

// Starts Xvfb on a free display number; returns it, or -1.
int startXvfb()
{
    int fds[2];
    if (pipe (fds) != 0)
        return -1;
    char fdText[16];
    std::snprintf (fdText, sizeof fdText, "%d", fds[1]);

    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child keeps only the write end, which stays open across exec for Xvfb to write its
        // number to.
        close (fds[0]);
        // Covers exits that skip atexit, such as a crash. Linux sends this signal when the thread
        // that forked ends, so the first call must come from a thread that lasts as long as the
        // server is needed.
        prctl (PR_SET_PDEATHSIG, SIGTERM);   // never outlives the test
        const int devNull = open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2 (devNull, STDERR_FILENO);
        // With -displayfd the server picks a free number itself, so parallel tests don't collide;
        // -noreset keeps its state when the last client leaves.
        execlp ("Xvfb", "Xvfb", "-displayfd", fdText, "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", static_cast<char*> (nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the closing pipe tells the parent at once.
        _exit (127);
    }
    // Without this the parent would hold a write end itself, and a dead Xvfb would show as a
    // ten-second timeout instead of end of file.
    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        return -1;
    }

    // Xvfb writes its display number and a newline once it accepts clients.
    std::string text;
    pollfd wait { fds[0], POLLIN, 0 };
    // The number may arrive in pieces, so reading goes on to the newline. The 10 s bound applies
    // to each wait, not to the whole loop.
    while (text.find ('\n') == std::string::npos && poll (&wait, 1, 10000) > 0)
    {
        char buffer[32];
        const auto n = read (fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append (buffer, static_cast<size_t> (n));
    }
    close (fds[0]);
    // Without the newline the number may be cut short, so the child is ended and reaped rather
    // than used.
    if (text.find ('\n') == std::string::npos)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return -1;
    }
    privateServer = pid;
    std::atexit (endPrivateServer);
    // atoi stops at the newline: "99\n" gives 99.
    return std::atoi (text.c_str());
}
} // namespace

bool usePrivateXServer()
{
    // The static runs the lambda once; later calls return the first answer without starting
    // another server.
    static const bool ready = []
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return false;
        const int number = startXvfb();
        // A failed start (-1) leaves DISPLAY alone, so the test goes on with the server it already
        // named and the result is still true.
        if (number >= 0)
        {
            char name[24];
            std::snprintf (name, sizeof name, ":%d", number);
            setenv ("DISPLAY", name, 1);
        }
        createWindowManagerAtoms();
        return true;
    }();
    return ready;
}

bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    // Checked before the casts to unsigned, where -1 would become 4294967295.
    if (width <= 0 || height <= 0)
        return false;
    Connection x11;
    Display* display = x11.display;
    if (display == nullptr)
        return false;
    x11.sync (display, False);
    XImage* image = x11.getImage (display, x11.rootWindow (display), x, y,
                                  static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    bool ok = false;
    if (image != nullptr)
    {
        // Row-major without padding: at width 100, row 2, column 5 is element 205. The top byte is
        // forced to 0xff, making each pixel opaque. When no image comes back, the caller's vector
        // is untouched.
        pixels.resize (static_cast<size_t> (width) * static_cast<size_t> (height));
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                pixels[static_cast<size_t> (row * width + col)] = 0xff000000u | (static_cast<std::uint32_t> (XGetPixel (image, col, row)) & 0x00ffffffu);
        XDestroyImage (image);
        ok = true;
    }
    return ok;
}
namespace
{
// Other tests on the same X server open and close windows while the tree is
// walked: a window gone between the listing and its query answers BadWindow,
// which Xlib's default handler turns into an exit of the whole test.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// The handler stays for the rest of the process. It needs no open display, because Xlib keeps one
// handler for all connections.
void ignoreXErrors()
{
    Xlib x11;
    if (x11.ok())
        x11.setErrorHandler (ignoreXError);
}

// Looks only at direct children of the root, where a window sits when no window manager reparents
// it. The first viewable one whose title matches byte for byte wins; found is written only on
// success.
bool findTopWindow (const char* title, TopWindow& found)
{
    Connection x11;
    Display* display = x11.display;
    if (display == nullptr)
        return false;
    const auto previousHandler = x11.setErrorHandler (ignoreXError);
    const Window root = x11.rootWindow (display);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool ok = false;
    if (x11.queryTree (display, root, &rootReturn, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && ! ok; ++i)
        {
            // JUCE writes the title as UTF8_STRING, which XFetchName does not return.
            XTextProperty name {};
            XWindowAttributes attributes {};
            if (x11.getWMName (display, children[i], &name) == 0 || name.value == nullptr)
                continue;
            const bool named = std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title;
            x11.free (name.value);
            if (! named || x11.getAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            Window ignored = 0;
            int x = 0, y = 0;
            // Maps the window's own corner (0, 0) to root coordinates, the same ones grabScreen
            // takes.
            x11.translate (display, children[i], root, 0, 0, &x, &y, &ignored);
            found = { children[i], x, y, attributes.width, attributes.height };
            ok = true;
        }
        if (children != nullptr)
            x11.free (children);
    }
    x11.sync (display, False); // errors of this walk arrive before the handler goes back
    x11.setErrorHandler (previousHandler);
    return ok;
}

// Asks politely, as a window manager's close button does: the program gets a message and decides
// itself. True means the event was sent, not that the window closed.
bool requestClose (unsigned long window)
{
    Connection x11;
    Display* display = x11.display;
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x11.internAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (x11.internAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the event to the client that created the window, whatever
    // events it selected.
    const bool sent = x11.sendEvent (display, window, False, NoEventMask, &event) != 0;
    x11.sync (display, False);
    return sent;
}
unsigned long createHostWindow (int width, int height)
{
    // The connection stays open: closing it would destroy the window.
    static Connection x11;
    x11.kept = true;
    Display* display = x11.display;
    // The connection is static, so a failed first attempt is not repeated and later calls return 0
    // too.
    if (display == nullptr)
        return 0;
    const auto root = x11.rootWindow (display);
    const auto window = x11.createSimpleWindow (display, root, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), 0, 0, 0);
    x11.mapWindow (display, window);
    // The round trip makes sure the server has processed the creation before the id is handed to
    // code on another connection.
    x11.sync (display, False);
    return window;
}
} // namespace hosteditor
