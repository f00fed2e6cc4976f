; KEYAHEAD.COM: puts the keys named in its command tail into the BIOS keyboard buffer
; (INT 16h service 05h) and ends, so that the next program finds them typed: "S" is
; Space, "D" the Down arrow.
        cpu     8086
        org     100h

kTailLength     equ     80h
kTailText       equ     81h

        mov     si, kTailText
        mov     cl, [kTailLength]
        xor     ch, ch
        jcxz    done
next:
        lodsb
        mov     bx, 3920h               ; Space: scan 39h, character 20h
        cmp     al, 'S'
        je      store
        mov     bx, 5000h               ; Down: scan 50h, no character
        cmp     al, 'D'
        jne     skip
store:
        push    cx
        mov     cx, bx
        mov     ah, 05h
        int     16h
        pop     cx
skip:
        loop    next
done:
        mov     ax, 4C00h
        int     21h
