; DUPJFT.COM: opens a file, copies its entry in the handle table (PSP:34h) over the
; next handle itself, then makes the two the same handle with service 46h and reads
; through the copy; closing the original leaves the copy closed too. Return code 0
; when all went so, else the number of the step that did not.
bits 16
cpu 8086
org 100h
        mov     ax, 3D00h               ; 1: open
        mov     dx, name
        int     21h
        mov     bl, 1
        jc      fail
        mov     [handle], ax
        les     di, [34h]               ; 2: the table's entry copied to the next handle
        add     di, ax
        mov     al, [es:di]
        mov     [es:di+1], al
        mov     ah, 46h                 ; 3: force the copy onto the original
        mov     bx, [handle]
        mov     cx, bx
        inc     cx
        int     21h
        mov     bl, 3
        jc      fail
        mov     bx, [handle]            ; 4: a read through the copy
        inc     bx
        mov     ah, 3Fh
        mov     cx, 4
        mov     dx, buffer
        int     21h
        mov     bl, 4
        jc      fail
        cmp     ax, 4
        jne     fail
        cmp     word [buffer], 'da'
        jne     fail
        mov     ah, 3Eh                 ; 5: close the original
        mov     bx, [handle]
        int     21h
        mov     bl, 5
        jc      fail
        mov     bx, [handle]            ; 6: the copy is closed with it
        inc     bx
        mov     ah, 3Fh
        mov     cx, 4
        mov     dx, buffer
        int     21h
        mov     bl, 6
        jnc     fail
        cmp     ax, 6
        jne     fail
        mov     ax, 4C00h
        int     21h
fail:   mov     al, bl
        mov     ah, 4Ch
        int     21h

name    db      'DATA.TXT', 0
handle  dw      0
buffer  times 4 db 0
