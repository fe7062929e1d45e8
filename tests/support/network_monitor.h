#pragma once

namespace testing_support {

// Makes a stand-in the process's network monitor (g_network_monitor_get_default), before
// anything has asked for one: it reports a network until told otherwise. The web process
// and the network process keep their own.
void install_network_monitor_stand_in();

// What the stand-in reports from now on; a change is signalled as a real monitor does. With
// `reaches_anyway`, addresses are in reach without a network (no default route, as on an
// intranet).
void set_network_available(bool available, bool reaches_anyway = false);

// Reach checks from now on go unanswered while there is no network, as a name lookup without
// one can for half a minute; each is answered once the network is back.
void hold_reach_checks();

}  // namespace testing_support
