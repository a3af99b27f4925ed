#!/usr/bin/python3
"""The desktop portal's file chooser, as much of it as a test needs, on the session bus.

    fake_portal.py FILE LOG

OpenFile answers that FILE was chosen and appends the caller's filters to LOG, one line each:
the name, "|", then its patterns. The answer comes as the portal sends it, a Response signal on
the request's own path, once the caller has subscribed to that path: a signal sent before
would be lost to it.
"""
import asyncio
import pathlib
import sys

from dbus_next import Variant
from dbus_next.aio import MessageBus
from dbus_next.constants import PropertyAccess
from dbus_next.service import ServiceInterface, dbus_property, method, signal

DESKTOP = '/org/freedesktop/portal/desktop'


class Request(ServiceInterface):
    def __init__(self):
        super().__init__('org.freedesktop.portal.Request')

    @signal()
    def Response(self, response, results) -> 'ua{sv}':
        return [response, results]


class FileChooser(ServiceInterface):
    def __init__(self, bus, subscriptions, answer, log):
        super().__init__('org.freedesktop.portal.FileChooser')
        self.bus = bus
        self.subscriptions = subscriptions
        self.answer = answer
        self.log = log
        self.requests = 0

    @method()
    def OpenFile(self, parent_window: 's', title: 's', options: 'a{sv}') -> 'o':
        with open(self.log, 'a') as log:
            for name, conditions in options['filters'].value if 'filters' in options else []:
                log.write(name.strip() + '|' + ' '.join(pattern for _, pattern in conditions) + '\n')
        self.requests += 1
        path = f'{DESKTOP}/request/test/r{self.requests}'
        request = Request()
        self.bus.export(path, request)
        asyncio.get_running_loop().create_task(self.respond(path, request))
        return path

    async def respond(self, path, request):
        await self.subscriptions.wait_for(path)
        request.Response(0, {'uris': Variant('as', [self.answer])})

    @dbus_property(access=PropertyAccess.READ)
    def version(self) -> 'u':
        return 3


class Subscriptions:
    """The paths that callers have asked the bus to send them signals from, as dbus-monitor
    sees their AddMatch calls go by."""

    def __init__(self):
        self.seen = ''
        self.changed = asyncio.Condition()

    async def start(self):
        self.monitor = await asyncio.create_subprocess_exec(
            'dbus-monitor', '--session',
            "type='method_call',interface='org.freedesktop.DBus',member='AddMatch'",
            stdout=asyncio.subprocess.PIPE)
        # It says it has become a monitor before anything else.
        await self.monitor.stdout.readline()
        asyncio.get_running_loop().create_task(self.read())

    async def read(self):
        while line := await self.monitor.stdout.readline():
            async with self.changed:
                self.seen += line.decode()
                self.changed.notify_all()

    async def wait_for(self, path):
        async with self.changed:
            await self.changed.wait_for(lambda: f"path='{path}'" in self.seen)


async def main(answer, log):
    subscriptions = Subscriptions()
    await subscriptions.start()
    bus = await MessageBus().connect()
    bus.export(DESKTOP, FileChooser(bus, subscriptions, answer, log))
    await bus.request_name('org.freedesktop.portal.Desktop')
    await bus.wait_for_disconnect()


asyncio.run(main(pathlib.Path(sys.argv[1]).as_uri(), sys.argv[2]))
