import type { NetworkInterfaceInfo } from 'node:os';
import { describe, expect, it } from 'vitest';
import { networkAddress } from './networkAddress';

const v4 = (address: string, internal = false): NetworkInterfaceInfo => ({
  address,
  netmask: '255.255.255.0',
  family: 'IPv4',
  mac: '00:00:00:00:00:00',
  internal,
  cidr: `${address}/24`,
});
const v6 = (address: string): NetworkInterfaceInfo => ({
  address,
  netmask: 'ffff:ffff:ffff:ffff::',
  family: 'IPv6',
  mac: '00:00:00:00:00:00',
  internal: false,
  cidr: `${address}/64`,
  scopeid: 0,
});

describe('networkAddress', () => {
  it.each([
    ['a Wi-Fi card after loopback', { lo: [v4('127.0.0.1', true)], wlp2s0: [v6('fe80::1'), v4('192.168.1.23')] }, '192.168.1.23'],
    ['the card, not the container bridge listed first', { docker0: [v4('172.17.0.1')], 'br-3f2a': [v4('172.18.0.1')], eth0: [v4('10.0.0.7')] }, '10.0.0.7'],
    ['a private address before a public one', { eth0: [v4('203.0.113.5')], eth1: [v4('172.20.1.2')] }, '172.20.1.2'],
    ['a public address when it is the only one', { eth0: [v4('203.0.113.5')] }, '203.0.113.5'],
    ['172.32 is not private', { eth0: [v4('172.32.0.1')], eth1: [v4('192.168.0.2')] }, '192.168.0.2'],
    ['nothing but loopback, link-local and IPv6', { lo: [v4('127.0.0.1', true)], eth0: [v4('169.254.3.4'), v6('2001:db8::1')] }, null],
    ['no interfaces', {}, null],
  ])('%s', (_, interfaces, expected) => {
    expect(networkAddress(interfaces)).toBe(expected);
  });
});
