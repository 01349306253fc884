// Looks at a window on an X display from outside, as a window manager would:
//
//   window_probe find <title>              prints the window's id, or fails
//   window_probe count <title>             prints how many shown windows have the title
//   window_probe geometry <id>             prints "width height x y"
//   window_probe min-size <id>             prints the minimum size the window asks for
//   window_probe screenshot <id> <file>    saves the window's pixels as PNG
//   window_probe close <id>                asks the window to close (WM_DELETE_WINDOW)
//   window_probe ctrl-key <id> <keysym>    focuses the window and types Ctrl and the key
//   window_probe icons <id> [<png>]        prints the sizes of the window's icon images in
//                                          order ("16x16 32x32 …"); with a PNG, fails unless
//                                          the first image has exactly its pixels
//   window_probe wm-class <id>             prints the window's WM_CLASS: "instance class"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The shown windows with that title, in tree order; toolkits keep hidden
// helper windows that may carry the program's name too.
void collect_by_title(Display* display, Window root, const std::string& title, std::vector<Window>& found) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) != 0 && name != nullptr) {
        bool match = title == name;
        XFree(name);
        XWindowAttributes attrs;
        match = match && XGetWindowAttributes(display, root, &attrs) != 0 && attrs.map_state == IsViewable;
        if (match) found.push_back(root);
    }
    Window parent = 0;
    Window unused = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &unused, &parent, &children, &count) == 0) return;
    for (unsigned i = 0; i < count; ++i) collect_by_title(display, children[i], title, found);
    if (children != nullptr) XFree(children);
}

int geometry(Display* display, Window window) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) return 1;
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display, window, attrs.root, 0, 0, &x, &y, &child);
    std::printf("%d %d %d %d\n", attrs.width, attrs.height, x, y);
    return 0;
}

int min_size(Display* display, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0) return 1;
    std::printf("%d %d\n", hints.min_width, hints.min_height);
    return 0;
}

int screenshot(Display* display, Window window, const char* file) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) return 1;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 1;
    std::vector<guchar> rgb(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[at++] = static_cast<guchar>((pixel & image->red_mask) >> 16);
            rgb[at++] = static_cast<guchar>((pixel & image->green_mask) >> 8);
            rgb[at++] = static_cast<guchar>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, attrs.width, attrs.height,
                                                 attrs.width * 3, nullptr, nullptr);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, file, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (error != nullptr) {
        std::fprintf(stderr, "window_probe: %s\n", error->message);
        g_error_free(error);
    }
    return saved ? 0 : 1;
}

int close_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return 0;
}

// Typed through the server's test extension, so the keys arrive as a real
// keyboard's would.
int ctrl_key(Display* display, Window window, const char* keysym_name) {
    const KeySym keysym = XStringToKeysym(keysym_name);
    const KeyCode key = XKeysymToKeycode(display, keysym);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    if (keysym == NoSymbol || key == 0 || control == 0) return 1;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return 0;
}

// _NET_WM_ICON: width, height, then width × height ARGB pixels, for each
// image in turn. Xlib hands 32-bit items over as longs.
std::vector<unsigned long> icon_property(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 1L << 24, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
        return {};
    std::vector<unsigned long> items;
    if (format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    XFree(data);
    return items;
}

// The PNG's pixels in the property's form, or nothing when it cannot be read.
std::vector<unsigned long> png_as_argb(const char* file) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "window_probe: %s\n", error->message);
        g_error_free(error);
        return {};
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<unsigned long> argb{static_cast<unsigned long>(width), static_cast<unsigned long>(height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            const unsigned long alpha = channels == 4 ? p[3] : 0xFF;
            argb.push_back(alpha << 24 | static_cast<unsigned long>(p[0]) << 16 |
                           static_cast<unsigned long>(p[1]) << 8 | p[2]);
        }
    }
    g_object_unref(pixbuf);
    return argb;
}

int icons(Display* display, Window window, const char* first_png) {
    const std::vector<unsigned long> items = icon_property(display, window);
    std::string sizes;
    for (std::size_t at = 0; at + 2 <= items.size();) {
        const unsigned long width = items[at];
        const unsigned long height = items[at + 1];
        sizes += (sizes.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
        at += 2 + width * height;
    }
    if (sizes.empty()) return 1;
    std::printf("%s\n", sizes.c_str());
    if (first_png == nullptr) return 0;
    const std::vector<unsigned long> expected = png_as_argb(first_png);
    if (expected.empty() || items.size() < expected.size()) return 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if ((items[i] & 0xFFFFFFFFUL) != expected[i]) {
            std::fprintf(stderr, "window_probe: the first icon differs from %s at item %zu\n", first_png, i);
            return 1;
        }
    }
    return 0;
}

int wm_class(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return 1;
    std::printf("%s %s\n", hint.res_name != nullptr ? hint.res_name : "",
                hint.res_class != nullptr ? hint.res_class : "");
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: window_probe find|count|geometry|min-size|screenshot|close|ctrl-key|icons|wm-class ARG "
                     "[FILE|KEY]\n");
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "find" || command == "count") {
        std::vector<Window> found;
        collect_by_title(display.get(), DefaultRootWindow(display.get()), argv[2], found);
        if (command == "count") {
            std::printf("%zu\n", found.size());
            return 0;
        }
        if (found.empty()) return 1;
        std::printf("0x%lx\n", found.front());
        return 0;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    if (command == "geometry") return geometry(display.get(), window);
    if (command == "min-size") return min_size(display.get(), window);
    if (command == "screenshot" && argc >= 4) return screenshot(display.get(), window, argv[3]);
    if (command == "close") return close_window(display.get(), window);
    if (command == "ctrl-key" && argc >= 4) return ctrl_key(display.get(), window, argv[3]);
    if (command == "icons") return icons(display.get(), window, argc >= 4 ? argv[3] : nullptr);
    if (command == "wm-class") return wm_class(display.get(), window);
    std::fprintf(stderr, "window_probe: unknown command %s\n", command.c_str());
    return 2;
}
