vs_2_x
dcl_position v0
dcl_texcoord0 v1
defi i0, 4, 1, 1, 0
defb b0, true
def c0, 0, 0, 0, 0
mov r0, c0
loop aL, i0
add r0, r0, c[aL + 1]
break_gt r0.x, v1.x
endloop
if b0
setp_lt p0, v0, c9
(p0) mov r0, v0
else
mova a0.x, c0.x
mov r0, c[a0.x + 2]
endif
call l1
m4x4 oPos, r0, c4
mov oT0.xy, v1
ret
label l1
rcp r0.w, r0.w
sincos r1.xy, r0.x, c10, c11
ret
