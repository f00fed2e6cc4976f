; WAITKEY.COM: one blocking read of the keyboard BIOS (INT 16h service 00h), then ends.
        cpu     8086
        org     100h

        mov     ah, 00h
        int     16h
        mov     ax, 4C00h
        int     21h
