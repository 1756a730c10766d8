# SPDX-License-Identifier: MIT
# What a screen reader reads of the program's windows: one table for every platform's test.
"""The accessible names (and, where a control has a tooltip, descriptions) that
the AT-SPI test checks on Linux and the Wine journey checks through MSAA."""

DEVICE_NAMES = [f"Device {n:02d}" for n in range(1, 17)]

# The login dialog's password field: (role, name, description); then every
# control of the dialog that the keyboard reaches, in its order.
PASSWORD_FIELD = ("password text", "Passwort", "")
LOGIN_REACHABLE = [PASSWORD_FIELD, ("push button", "Anmelden", ""),
                   ("push button", "Abbrechen", "")]

# (role, name, description) of every control that carries a tooltip, in the
# window's order; the description is the tooltip, character for character.
# They are also every control of the main window that the keyboard reaches.
WITH_TOOLTIP = (
    [("push button", word, f"{word}-Schalter für '{device}'")
     for block in range(4) for word in ("EIN", "AUS")
     for device in DEVICE_NAMES[4 * block:4 * block + 4]] +
    [("push button", f"Fernsteuerung {r} 'Alle Steckdosen {word}'",
      f"Mit einem Klick alle Steckdosen von Fernsteuerung {r} {verb}schalten")
     for word, verb in (("EIN", "ein"), ("AUS", "aus")) for r in (1, 2, 3, 4)] +
    [("push button", "Fernsteuerung 1-4 'Alle Steckdosen EIN'",
      "Mit einem Klick alle Steckdosen aller Fernsteuerungen einschalten"),
     ("push button", "Fernsteuerung 1-4 'Alle Steckdosen AUS'",
      "Mit einem Klick alle Steckdosen aller Fernsteuerungen ausschalten"),
     ("slider", "Dauer des Sendetastendrucks in ms",
      "Schieber für die Dauer des 'Sendetastendrucks' in ms"),
     ("push button", "Bastelwerk-Homepage",
      "Hier gelangen Sie auf meine Webseite. Dort finden Sie noch weitere "
      "Elektronikprojekte und Programme!"),
     ("check box", "Auto-Abfrage Eingänge ",
      "Automatische und zyklische Abfrage der Eingänge aktivieren"),
     ("spin button", "Wartezeit zwischen den Abfragen in Sekunden",
      "Wartezeit in Sekunden zwischen den automatischen und zyklischen Abfragen der "
      "Eingänge. Gültige Eingabewerte = 1...120"),
     ("push button", "EINGANGSABFRAGE", "Analoge und digitale Eingangswerte aktuell abfragen")])

# Group captions, labels and values read as shown, without markup or
# mnemonics, once the first query of a board started with --adc1 512
# --port1 1 has shown its answer.
SHOWN_TEXTS = ("Analoge Eingänge", "Device 16", "Analogeingang 04", "Digitaleingang 04", "Volt",
               "alle", "Sekunden", "1250", "2,50", "OFFEN")
