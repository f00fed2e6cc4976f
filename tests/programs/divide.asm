; DIVIDE.COM: prints a line, divides by zero, and would print a second line and end
; with return code 0 if the division went on.
bits 16
cpu 8086
org 100h
        mov     ah, 09h
        mov     dx, before
        int     21h
        xor     bx, bx
        mov     ax, 1234
        div     bx
        mov     ah, 09h
        mov     dx, after
        int     21h
        mov     ax, 4C00h
        int     21h
before  db      'dividing', 13, 10, '$'
after   db      'went on', 13, 10, '$'
