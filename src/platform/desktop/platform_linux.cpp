// Linux forms of the platform interfaces live beside this file, one file per interface.
