; POLLKEY.COM: asks the keyboard BIOS whether a key waits (INT 16h service 01h) over
; and over, as a menu does between keys; reads the key that comes and ends.
        cpu     8086
        org     100h

poll:
        mov     ah, 01h
        int     16h
        jz      poll
        mov     ah, 00h
        int     16h
        mov     ax, 4C00h
        int     21h
