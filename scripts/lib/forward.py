#!/usr/bin/env python3
"""Forwards a port on this machine's loopback to HOST:PORT, for scripts/cluster --ha,
whose balancer listens in a network namespace of its own.

  forward.py HOST PORT [CMD...]   listens on a free port of 127.0.0.1 here and prints it;
                                  then runs CMD (such as "ip netns exec NS"), which keeps
                                  the listening socket open, with forward.py --fd after
                                  it, so that the connections to HOST:PORT are made from
                                  where CMD runs
  forward.py --fd FD HOST PORT    joins each connection accepted on the socket FD to a
                                  new connection to HOST:PORT, until killed
"""
import os
import socket
import sys
import threading


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for end, how in ((sink, socket.SHUT_WR), (source, socket.SHUT_RD)):
            try:
                end.shutdown(how)
            except OSError:
                pass


def serve(listener, host, port):
    while True:
        client, _ = listener.accept()
        try:
            upstream = socket.create_connection((host, port), timeout=10)
            upstream.settimeout(None)
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if arguments[:1] == ["--fd"] and len(arguments) == 4:
        serve(socket.socket(fileno=int(arguments[1])), arguments[2], int(arguments[3]))
        return 0
    if len(arguments) < 2 or arguments[0].startswith("-"):
        print("forward.py: usage: forward.py HOST PORT [CMD...] (see --help)", file=sys.stderr)
        return 2
    host, port, command = arguments[0], int(arguments[1]), arguments[2:]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    if not command:
        serve(listener, host, port)
        return 0
    os.set_inheritable(listener.fileno(), True)
    itself = [sys.executable, os.path.abspath(__file__), "--fd", str(listener.fileno()), host, str(port)]
    os.execvp(command[0], command + itself)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
