"""An RTSP server on 127.0.0.1 for the network-camera tests: JPEG over RTP at /cam, over TCP
only or UDP only. Prints "READY <port>" once it listens and ends by itself after 40 s."""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

Gst.init(None)
transport = sys.argv[1] if len(sys.argv) > 1 else "tcp"
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    "( videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=15/1 "
    "! jpegenc ! rtpjpegpay name=pay0 pt=26 )"
)
factory.set_shared(True)
factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP if transport == "tcp" else GstRtsp.RTSPLowerTrans.UDP)
server.get_mount_points().add_factory("/cam", factory)
if server.attach(None) == 0:
    sys.exit(1)
print(f"READY {server.get_bound_port()}", flush=True)
loop = GLib.MainLoop()
GLib.timeout_add_seconds(40, loop.quit)
loop.run()
